// The binding's guard around calls into the module: when the BLAS the module is bound
// to cannot take concurrent callers (Debian's serial OpenBLAS has no locks: two threads
// inside it corrupt each other's results), calls take turns under one process-wide lock.
// They wait for their turn and compute without the GIL, and the first call that has to
// wait tells the user once, with a RuntimeWarning, that calls from several threads run
// one at a time with this BLAS. With any other BLAS the guard does nothing.
//
// Every path into the module goes through a Turn: the Python-level call (GIL held when
// the turn is asked for) and native worker threads (no GIL: Turn(guard, nullptr)).
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <mutex>
#include <string>

namespace pelzar_binding {

class BlasGuard {
 public:
  // serialize: the module's BLAS cannot take concurrent callers; blas names it in the
  // warning.
  BlasGuard(bool serialize, std::string blas) : serialize_(serialize), blas_(std::move(blas)) {}
  BlasGuard(const BlasGuard&) = delete;
  BlasGuard& operator=(const BlasGuard&) = delete;

  bool serializes() const { return serialize_; }

  // With the GIL held: issues the warning unless it was issued before. Throws
  // py::error_already_set when the warning filter turns it into an error.
  void warnOnce() {
    if (warned_.exchange(true)) return;
    const std::string text =
        "pelzar: the BLAS that the zeros module uses cannot take calls from several "
        "threads at once (" +
        blas_ +
        "); calls from several threads run one at a time. Install libopenblas0-pthread "
        "(or choose another BLAS) for parallel calls.";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0)
      throw pybind11::error_already_set();
  }

  // One call's turn in the module, held from construction to release() or destruction.
  class Turn {
   public:
    // From Python, with the GIL held: a call that finds another inside warns (once) and
    // waits without the GIL.
    explicit Turn(BlasGuard& guard) : guard_(guard) {
      if (!guard_.serialize_) return;
      if (!guard_.mutex_.try_lock()) {
        guard_.warnOnce();
        pybind11::gil_scoped_release noGil;
        guard_.mutex_.lock();
      }
      held_ = true;
    }
    // From a native thread without the GIL (its caller warns beforehand when it starts
    // several such threads).
    Turn(BlasGuard& guard, std::nullptr_t) : guard_(guard) {
      if (!guard_.serialize_) return;
      guard_.mutex_.lock();
      held_ = true;
    }
    ~Turn() { release(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    void release() {
      if (held_) guard_.mutex_.unlock();
      held_ = false;
    }

   private:
    BlasGuard& guard_;
    bool held_ = false;
  };

 private:
  const bool serialize_;
  const std::string blas_;
  std::mutex mutex_;
  std::atomic<bool> warned_{false};
};

}  // namespace pelzar_binding
