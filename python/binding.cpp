// The Python extension pelzar._pelzar: zeros requests from Python objects to the
// module's entry and back, one at a time or many on a pool of native threads, and the
// tool's system-file reader. The module is loaded as a host loads it (its shared library,
// hxFunction by name) and called through our host replacement with six inputs and two
// outputs; the inputs are copied once into the host's column-major split storage with
// their shapes as given, so the module's own checks decide about them.
//
// The call runs without the GIL. While any call is inside the module, the OpenBLAS the
// module uses is held at one thread (SLICOT's complex reduction calls zgemv in a way that
// a threaded OpenBLAS gets wrong); the last call to leave restores the caller's setting.
// When the module's BLAS cannot take concurrent callers, calls take turns (blas_guard.h).
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "blas_guard.h"
#include "blas_info.h"
#include "environment.h"
#include "host.h"
#include "pipeline.h"
#include "residual_check.h"
#include "system_reader.h"

namespace py = pybind11;

namespace {

// ---- The module ----------------------------------------------------------------------

// The module's library: $PELZAR_MODULE if set, otherwise found from the host library
// this extension is linked to (which its RUNPATH finds relative to the extension):
// pelzarzeros.so beside it (the build tree, and a wheel, which carries both in the
// package), else pelzar/pelzarzeros.so under it (an installed library folder).
std::string modulePath() {
  Dl_info info{};
  std::string dir = ".";
  if (dladdr(reinterpret_cast<void*>(&host::call), &info) && info.dli_fname) {
    const std::string hostLib = info.dli_fname;
    const auto slash = hostLib.rfind('/');
    if (slash != std::string::npos) dir = hostLib.substr(0, slash);
  }
  if (char* real = realpath(dir.c_str(), nullptr)) {
    dir = real;
    std::free(real);
  }
  return pelzar::findModule(dir, "pelzar/pelzarzeros.so");
}

using ThreadCountGetter = int (*)();
using ThreadCountSetter = void (*)(int);

struct LoadedModule {
  std::string path;
  hxEntry entry = nullptr;
  // OpenBLAS's thread controls as the module's library sees them (null for another BLAS).
  ThreadCountGetter getThreads = nullptr;
  ThreadCountSetter setThreads = nullptr;
  // What the module's BLAS is, and the turns its calls take when it cannot take
  // concurrent callers.
  host::BlasInfo blas;
  pelzar_binding::BlasGuard* guard = nullptr;
};

// Loads the module on first use. Called with the GIL held, which serializes the loading.
const LoadedModule& module() {
  static LoadedModule* loaded = nullptr;
  if (loaded) return *loaded;
  auto* m = new LoadedModule;
  m->path = modulePath();
  std::string error;
  m->entry = host::loadModule(m->path, &error);
  if (!m->entry) {
    const std::string message = "cannot load the zeros module " + m->path + ": " + error;
    delete m;
    throw py::import_error(message);
  }
  // The symbols are looked up from the module's own library, so they are those of the
  // BLAS that the module's calls reach (the process may hold other BLAS copies).
  if (void* handle = dlopen(m->path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    m->getThreads = reinterpret_cast<ThreadCountGetter>(dlsym(handle, "openblas_get_num_threads"));
    m->setThreads = reinterpret_cast<ThreadCountSetter>(dlsym(handle, "openblas_set_num_threads"));
    if (!m->getThreads || !m->setThreads) m->getThreads = nullptr, m->setThreads = nullptr;
  }
  m->blas = host::blasOfModule(m->entry);
  m->guard = new pelzar_binding::BlasGuard(!m->blas.concurrentCalls, m->blas.summary);
  loaded = m;
  return *loaded;
}

// ---- BLAS threads --------------------------------------------------------------------

// The thread setting is process-wide, so concurrent calls share one pin: the first call
// in saves the setting and lowers it to 1, the last call out puts it back.
std::mutex pinMutex;
int callsInside = 0;
int savedThreads = 1;

class BlasPin {
 public:
  explicit BlasPin(const LoadedModule& m) : m_(m) {
    std::lock_guard<std::mutex> lock(pinMutex);
    if (callsInside++ == 0 && m_.getThreads) {
      savedThreads = m_.getThreads();
      if (savedThreads != 1) m_.setThreads(1);
    }
  }
  ~BlasPin() {
    std::lock_guard<std::mutex> lock(pinMutex);
    if (--callsInside == 0 && m_.setThreads && savedThreads != 1) m_.setThreads(savedThreads);
  }
  BlasPin(const BlasPin&) = delete;
  BlasPin& operator=(const BlasPin&) = delete;

 private:
  const LoadedModule& m_;
};

// ---- Inputs --------------------------------------------------------------------------

constexpr int kNpyEnsureArray = 0x0040;  // NPY_ARRAY_ENSUREARRAY
constexpr int kNpyForceCast = 0x0010;    // NPY_ARRAY_FORCECAST

// Raises the Python error now set again, its text prefixed with what it is about
// ("B: ..."); errors other than TypeError and ValueError pass unchanged.
[[noreturn]] void rethrowAbout(const std::string& what) {
  py::error_already_set e;
  if (e.matches(PyExc_TypeError) || e.matches(PyExc_ValueError)) {
    const bool type = e.matches(PyExc_TypeError);
    const std::string text = what + ": " + py::str(e.value()).cast<std::string>();
    PyErr_SetString(type ? PyExc_TypeError : PyExc_ValueError, text.c_str());
    throw py::error_already_set();
  }
  throw e;
}

py::array asArray(py::handle obj, const char* name, PyObject* dtype = nullptr) {
  // numpy.asarray(obj[, dtype]) without its Python-level overhead (a cast to dtype as
  // asarray makes it, also from long double); numpy's own complaint (for example about
  // a ragged list) comes back naming the argument. PyArray_FromAny steals the dtype.
  if (dtype) Py_INCREF(dtype);
  PyObject* a = py::detail::npy_api::get().PyArray_FromAny_(
      obj.ptr(), dtype, 0, 0, kNpyEnsureArray | kNpyForceCast, nullptr);
  if (!a) rethrowAbout(std::string(name) + " is not a matrix of numbers");
  return py::reinterpret_steal<py::array>(a);
}

[[noreturn]] void raiseMemoryError(const std::string& what) {
  PyErr_SetString(PyExc_MemoryError, what.c_str());
  throw py::error_already_set();
}

// A host array, created outside a module call. The host's only failure there is an
// allocation that cannot be had (its error call throws a type of its own), which the
// caller sees as MemoryError naming the array.
template <class F>
host::ArrayPtr newHostArray(const char* name, haSize rows, haSize cols, F&& create) {
  try {
    return create();
  } catch (...) {
    raiseMemoryError("no memory for the copy of " + std::string(name) + " (" +
                     std::to_string(rows) + " x " + std::to_string(cols) + ")");
  }
}

// An array of Python objects whose entries are all numbers (int beyond 64 bits, Fraction,
// Decimal, the scalars of a symbolic or interval library that convert to float) as
// float64, or complex128 where one of them is complex; anything else is a TypeError
// naming the argument, as for other arrays that hold no numbers.
py::array numbersOf(const py::array& a, const char* name, PyObject* float64, PyObject* complex128) {
  const auto refuse = [&] {
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must hold numbers, not numpy dtype object");
  };
  for (py::handle x : a.attr("flat"))
    if (!PyNumber_Check(x.ptr()) || PyUnicode_Check(x.ptr())) refuse();
  for (PyObject* dtype : {float64, complex128}) {
    Py_INCREF(dtype);
    PyObject* cast = py::detail::npy_api::get().PyArray_FromAny_(
        a.ptr(), dtype, 0, 0, kNpyEnsureArray | kNpyForceCast, nullptr);
    if (cast) return py::reinterpret_steal<py::array>(cast);
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      throw py::value_error(std::string(name) + " has an entry beyond the range of doubles");
    }
    if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError))
      throw py::error_already_set();
    PyErr_Clear();
  }
  refuse();
  return a;
}

// Copies a numpy value of any memory order and stride into a new host array. A 0-d
// value is 1x1, a 1-d one a single row (numpy.atleast_2d) except that an empty one is
// 0x0, as [] is in the system-file format; float64 and complex128 data are read in
// place, other number types are cast by numpy first.
host::ArrayPtr toHostArray(py::handle obj, const char* name) {
  static PyObject* const float64 = py::dtype::of<double>().release().ptr();
  static PyObject* const complex128 = py::dtype::of<std::complex<double>>().release().ptr();

  py::array a = asArray(obj, name);
  if (a.dtype().kind() == 'O') a = numbersOf(a, name, float64, complex128);
  const char kind = a.dtype().kind();
  const bool complex = kind == 'c';
  if (!complex && kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    throw py::type_error(std::string(name) + " must hold numbers, not numpy dtype " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() > 2)
    throw py::value_error(std::string(name) + " must be a matrix, not an array of " +
                          std::to_string(a.ndim()) + " dimensions");
  if (complex ? !py::array_t<std::complex<double>>::check_(a) : !py::array_t<double>::check_(a))
    a = asArray(a, name, complex ? complex128 : float64);

  haSize rows = 1, cols = 1;
  py::ssize_t rowStride = 0, colStride = 0;
  if (a.ndim() == 1) {
    cols = static_cast<haSize>(a.shape(0));
    colStride = a.strides(0);
    if (cols == 0) rows = 0;
  } else if (a.ndim() == 2) {
    rows = static_cast<haSize>(a.shape(0));
    cols = static_cast<haSize>(a.shape(1));
    rowStride = a.strides(0);
    colStride = a.strides(1);
  }

  host::ArrayPtr out = newHostArray(name, rows, cols, [&] {
    return complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  });
  const char* base = static_cast<const char*>(a.data());
  double* re = out->realPart;
  double* im = out->imagPart;
  // An empty matrix has no entries to copy, however many columns it has.
  for (haSize j = 0; rows != 0 && j < cols; ++j) {
    const char* column = base + static_cast<py::ssize_t>(j) * colStride;
    for (haSize i = 0; i < rows; ++i) {
      const char* entry = column + static_cast<py::ssize_t>(i) * rowStride;
      if (complex) {
        double parts[2];
        std::memcpy(parts, entry, sizeof parts);
        *re++ = parts[0];
        *im++ = parts[1];
      } else {
        std::memcpy(re++, entry, sizeof(double));
      }
    }
  }
  return out;
}

// tol as a double: None is 0; otherwise a real number (int, float, a numpy real scalar
// or a real numpy array of one element, anything registered as numbers.Real). bool, complex
// numbers, sequences and strings are refused: the module reads only the first element of its
// tolerance, so anything else would be read silently as something the caller did not mean.
double toTolerance(py::handle tol) {
  if (tol.is_none()) return 0.0;
  if (PyFloat_CheckExact(tol.ptr())) return PyFloat_AS_DOUBLE(tol.ptr());
  bool real = false;
  py::object number = py::reinterpret_borrow<py::object>(tol);
  if (PyBool_Check(tol.ptr())) {
    real = false;
  } else if (PyLong_Check(tol.ptr()) || PyFloat_Check(tol.ptr())) {
    real = true;
  } else if (py::isinstance<py::array>(tol)) {
    const auto a = py::reinterpret_borrow<py::array>(tol);
    const char kind = a.dtype().kind();
    real = a.size() == 1 && (kind == 'f' || kind == 'i' || kind == 'u');
    if (real) number = a.attr("item")();
  } else {
    static PyObject* const numbersReal =
        py::object(py::module_::import("numbers").attr("Real")).release().ptr();
    const int isReal = PyObject_IsInstance(tol.ptr(), numbersReal);
    if (isReal < 0) throw py::error_already_set();
    real = isReal == 1;
  }
  if (!real)
    throw py::type_error("tol must be a real number (or None for 0), not " +
                         std::string(Py_TYPE(tol.ptr())->tp_name));
  const double value = PyFloat_AsDouble(number.ptr());
  if (value == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      throw py::value_error("tol is beyond the range of doubles");
    }
    rethrowAbout("tol");
  }
  return value;
}

// The six inputs of one zeros request.
struct Request {
  pelzar::SystemArrays system;  // A, B, C, D, E, tol
  std::vector<const haArray*> inputs;
};

// D as None is the all-zero p x m matrix; E as None (or empty) a standard system.
Request toRequest(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                  py::handle tol) {
  Request r;
  pelzar::SystemArrays& s = r.system;
  s.a = toHostArray(a, "A");
  s.b = toHostArray(b, "B");
  s.c = toHostArray(c, "C");
  if (d.is_none()) {
    const haSize p = s.c->dims[0], m = s.b->dims[1];
    s.d = newHostArray("D", p, m, [&] { return host::realMatrix(p, m); });
  } else {
    s.d = toHostArray(d, "D");
  }
  s.e = e.is_none() ? newHostArray("E", 0, 0, [] { return host::realMatrix(0, 0); })
                    : toHostArray(e, "E");
  const double t = toTolerance(tol);
  s.tol = newHostArray("tol", 1, 1, [&] { return host::scalar(t); });
  r.inputs = s.inputs();
  return r;
}

// The module's bare call (one request, two outputs), for the benchmarks. Called without
// the GIL, inside the caller's turn (blas_guard.h).
host::CallResult callModule(const LoadedModule& m, const Request& r) {
  BlasPin pin(m);
  return host::call(m.entry, 2, r.inputs);
}

// LAPACK's zgesvd for check=True, looked up once (with the GIL) in the LAPACK that the
// module brought into the process, as the tool's --check does.
check::Zgesvd checkSvd() {
  static check::Zgesvd found = nullptr;
  if (!found) {
    std::string why;
    found = pelzar::findZgesvd(&why);
    if (!found) throw std::runtime_error("check=True needs LAPACK's zgesvd: " + why);
  }
  return found;
}

// One request's answer through the pipeline (pipeline.h): the module's call and, with
// zgesvd (check=True), each zero's residual, sensitivity and verdict, whose perturbed
// systems go through the same entry. Called without the GIL, inside the caller's turn.
pelzar::Outcome answerOf(const LoadedModule& m, const Request& r, check::Zgesvd zgesvd) {
  BlasPin pin(m);
  return pelzar::answer(r.system, {m.entry, zgesvd});
}

// ---- Results -------------------------------------------------------------------------

// Set by the package when it imports this extension: pelzar.Error, pelzar.SystemFileError
// and pelzar.ZerosResult.
PyObject* errorType = nullptr;
PyObject* fileErrorType = nullptr;
PyObject* resultType = nullptr;

bool outOfMemory(const pelzar::Outcome& r) { return r.id == "host:OutOfMemory"; }

// The module's refusal as a pelzar.Error instance (or MemoryError for the host's
// allocation failure, raised at once).
py::object moduleError(const pelzar::Outcome& r) {
  if (outOfMemory(r)) raiseMemoryError("the zeros module: " + r.message);
  if (!errorType) throw std::runtime_error(r.id + ": " + r.message);
  return py::reinterpret_borrow<py::object>(errorType)(r.id, r.message);
}

[[noreturn]] void raise(const py::object& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The zeros as a 1-d array: complex128, or float64 when the module returned a real
// column.
py::array zerosArray(const pelzar::Outcome& o) {
  const auto count = static_cast<py::ssize_t>(o.zeros.size());
  if (o.complexZeros) {
    py::array_t<std::complex<double>> out(count);
    std::copy(o.zeros.begin(), o.zeros.end(), out.mutable_data());
    return std::move(out);
  }
  py::array_t<double> out(count);
  for (py::ssize_t k = 0; k < count; ++k)
    out.mutable_data()[k] = o.zeros[static_cast<std::size_t>(k)].real();
  return std::move(out);
}

// The answer as a pelzar.ZerosResult (zeros, rank), with the checked figures as its
// attributes (residuals, sensitivities: float64; uncertain: bool; one per zero in the
// zeros' order; rank_uncertain, a bool, and independent_rank, an int or None) when
// checked, or the module's error.
py::object resultObject(const pelzar::Outcome& o) {
  if (!o.ok) return moduleError(o);
  py::array z = zerosArray(o);
  py::int_ rank(static_cast<long>(o.rank));
  py::object result = resultType ? py::reinterpret_borrow<py::object>(resultType)(z, rank)
                                 : py::object(py::make_tuple(z, rank));
  if (!o.checked) return result;
  const auto count = static_cast<py::ssize_t>(o.zeros.size());
  for (const pelzar::ZeroFigure& f : pelzar::kZeroFigures) {
    py::array_t<double> values(count);
    std::copy((o.*f.values).begin(), (o.*f.values).end(), values.mutable_data());
    result.attr(f.name) = values;
  }
  py::array_t<bool> uncertain(count);
  std::copy(o.uncertain.begin(), o.uncertain.end(), uncertain.mutable_data());
  result.attr("uncertain") = uncertain;
  result.attr("rank_uncertain") = py::bool_(o.rankUncertain);
  result.attr("independent_rank") =
      o.independentRank >= 0 ? py::object(py::int_(o.independentRank)) : py::object(py::none());
  return result;
}

py::object zeros(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                 py::handle tol, bool check) {
  const LoadedModule& m = module();
  const check::Zgesvd zgesvd = check ? checkSvd() : nullptr;
  Request request = toRequest(a, b, c, d, e, tol);
  pelzar::Outcome outcome;
  {
    pelzar_binding::BlasGuard::Turn turn(*m.guard);
    py::gil_scoped_release noGil;
    outcome = answerOf(m, request, zgesvd);
    turn.release();
  }
  py::object out = resultObject(outcome);
  if (!outcome.ok) raise(out);
  return out;
}

// Worker threads for count requests: workers (0: the cores this process may run on),
// never more than the requests.
unsigned workerCount(long workers, std::size_t count) {
  const unsigned n = workers > 0 ? static_cast<unsigned>(std::min<long>(workers, 1L << 16))
                                 : pelzar::availableCores();
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, count)));
}

// Runs every request on a pool of native threads, without the GIL: each worker takes
// the next request in turn, so a long request does not hold up the short ones. Each call
// takes its turn in the module like any other (blas_guard.h); where the module's BLAS
// makes the calls take turns, one worker does them all, after the guard's warning (once
// per process) that the pool asked for cannot run in parallel. With zgesvd (check=True),
// each answer carries the checked figures.
std::vector<pelzar::Outcome> runAll(const LoadedModule& m, const std::vector<Request>& requests,
                                    unsigned workers, check::Zgesvd zgesvd) {
  if (workers > 1 && m.guard->serializes()) {
    m.guard->warnOnce();
    workers = 1;
  }
  std::vector<pelzar::Outcome> results(requests.size());
  py::gil_scoped_release noGil;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < requests.size();) {
      pelzar_binding::BlasGuard::Turn turn(*m.guard, nullptr);
      results[k] = answerOf(m, requests[k], zgesvd);
    }
  };
  if (workers <= 1) {
    work();
    return results;
  }
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  for (unsigned t = 1; t < workers; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return results;
}

// zeros_many's native half: each system is (A, B, C, D, E, tol), already resolved by
// the package. Returns the results in order, a refused system as its pelzar.Error.
py::list zerosMany(const py::sequence& systems, long workers, bool check) {
  const LoadedModule& m = module();
  const check::Zgesvd zgesvd = check ? checkSvd() : nullptr;
  const std::size_t count = py::len(systems);
  std::vector<Request> requests;
  requests.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    py::tuple s = systems[k];
    try {
      requests.push_back(toRequest(s[0], s[1], s[2], s[3], s[4], s[5]));
    } catch (py::error_already_set& e) {
      e.restore();
      rethrowAbout("systems[" + std::to_string(k) + "]");
    } catch (const py::builtin_exception& e) {
      PyErr_SetString(dynamic_cast<const py::type_error*>(&e) ? PyExc_TypeError : PyExc_ValueError,
                      ("systems[" + std::to_string(k) + "]: " + e.what()).c_str());
      throw py::error_already_set();
    }
  }
  std::vector<pelzar::Outcome> results = runAll(m, requests, workerCount(workers, count), zgesvd);
  requests.clear();
  py::list out(count);
  for (std::size_t k = 0; k < count; ++k) out[k] = resultObject(results[k]);
  return out;
}

// For the benchmarks: seconds per call of the entry through the host alone, on inputs
// converted beforehand, over count calls (same GIL release and BLAS pin).
double rawCallSeconds(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                      py::handle tol, int count) {
  const LoadedModule& m = module();
  Request request = toRequest(a, b, c, d, e, tol);
  pelzar_binding::BlasGuard::Turn turn(*m.guard);
  py::gil_scoped_release noGil;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < count; ++k) callModule(m, request);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (count > 0 ? count : 1);
}

// For the benchmarks: seconds for one loop on this thread of the entry's calls over
// systems ((A, B, C, D, E, tol) each), converted beforehand: the raw library calls
// that zeros_many and a Python loop of zeros are measured against.
double rawLoopSeconds(const py::sequence& systems) {
  const LoadedModule& m = module();
  std::vector<Request> requests;
  for (py::handle h : systems) {
    py::tuple s = py::reinterpret_borrow<py::tuple>(h);
    requests.push_back(toRequest(s[0], s[1], s[2], s[3], s[4], s[5]));
  }
  pelzar_binding::BlasGuard::Turn turn(*m.guard);
  py::gil_scoped_release noGil;
  const auto start = std::chrono::steady_clock::now();
  for (const Request& r : requests) callModule(m, r);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

// ---- System files --------------------------------------------------------------------

// A host array as a 2-d numpy array of its shape: complex128 when the array is complex
// (also with all-zero imaginary parts, so that it takes the module's complex path
// again), float64 otherwise.
py::array toNumpy(const haArray* a) {
  const auto rows = static_cast<py::ssize_t>(a->dims[0]);
  const auto cols = static_cast<py::ssize_t>(a->dims[1]);
  const std::vector<py::ssize_t> shape{rows, cols};
  if (host::isComplex(a)) {
    py::array_t<std::complex<double>, py::array::f_style> out(shape);
    std::complex<double>* dst = out.mutable_data();
    for (py::ssize_t k = 0; k < rows * cols; ++k) dst[k] = {a->realPart[k], a->imagPart[k]};
    return std::move(out);
  }
  py::array_t<double, py::array::f_style> out(shape);
  if (rows != 0 && cols != 0)
    std::memcpy(out.mutable_data(), a->realPart,
                static_cast<std::size_t>(rows * cols) * sizeof(double));
  return std::move(out);
}

// The tool's reader on the text of one system file: (A, B, C, D, E, tol) as numpy
// arrays and a float, E 0x0 when the file has none. A file the reader refuses raises
// SystemFileError with the tool's message: "NAME[:LINE:COLUMN]: what is wrong".
py::tuple readSystemText(const py::bytes& data, const std::string& name) {
  const std::string_view text = data;
  pelzar::SystemArrays system;
  try {
    system = pelzar::readSystem(text);
  } catch (const pelzar::InputError& e) {
    // The reader quotes what it could not read, which may be bytes that are no UTF-8.
    const std::string message = e.about(name);
    py::object text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
        message.data(), static_cast<py::ssize_t>(message.size()), "backslashreplace"));
    if (!text) throw py::error_already_set();
    PyErr_SetObject(fileErrorType ? fileErrorType : PyExc_ValueError, text.ptr());
    throw py::error_already_set();
  }
  return py::make_tuple(toNumpy(system.a.get()), toNumpy(system.b.get()), toNumpy(system.c.get()),
                        toNumpy(system.d.get()), toNumpy(system.e.get()), system.tol->realPart[0]);
}

}  // namespace

PYBIND11_MODULE(_pelzar, m) {
  m.doc() =
      "Native half of the pelzar package: the calls of the zeros module and the tool's "
      "system-file reader. Use the functions of the package pelzar.";
  m.attr("__version__") = PELZAR_VERSION;
  // The module library is loaded with the extension, so that a missing or broken one
  // is an ImportError naming the path tried, not a failure at the first call.
  module();

  // The package checks the arguments' number and kinds before it calls these.
  m.def("_zeros", &zeros,
        "One zeros request: (A, B, C, D, E, tol, check), D and E may be None; check adds "
        "the tool's --check figures.");
  m.def("_zeros_many", &zerosMany,
        "Zeros requests (A, B, C, D, E, tol) on a pool of native threads: results in order, "
        "a refused request as its pelzar.Error.");
  m.def(
      "module_path", [] { return module().path; },
      "Path of the zeros module library in use ($PELZAR_MODULE, or the one found beside "
      "the host library).");
  m.def("_set_types", [](py::handle error, py::handle fileError, py::handle result) {
    errorType = error.inc_ref().ptr();
    fileErrorType = fileError.inc_ref().ptr();
    resultType = result.inc_ref().ptr();
  });
  m.def("_read_system", &readSystemText,
        "The six inputs of the system in a system file's bytes, read by the tool's reader.");

  // For the tests: (calls inside the module, OpenBLAS's thread count as the module's BLAS
  // sees it or -1 for another BLAS), read together under the pin's lock.
  m.def("_blas_state", [] {
    const LoadedModule& mod = module();
    std::lock_guard<std::mutex> lock(pinMutex);
    return py::make_tuple(callsInside, mod.getThreads ? mod.getThreads() : -1);
  });

  // For the tests: what the module's BLAS is ({"concurrent_calls": bool, "summary": str,
  // "libraries": [{"path", "routine", "openblas_parallel", "openblas_config"}]}).
  m.def("_blas_info", [] {
    const host::BlasInfo& b = module().blas;
    py::list libraries;
    for (const host::BlasLibrary& l : b.libraries) {
      py::dict d;
      d["path"] = l.path;
      d["routine"] = l.routine;
      d["openblas_parallel"] = l.openblasParallel;
      d["openblas_config"] = l.openblasConfig;
      libraries.append(d);
    }
    py::dict info;
    info["concurrent_calls"] = b.concurrentCalls;
    info["summary"] = b.summary;
    info["libraries"] = libraries;
    return info;
  });

  // For the benchmarks.
  m.def("_raw_call_seconds", &rawCallSeconds, py::arg("A"), py::arg("B"), py::arg("C"),
        py::arg("D"), py::arg("E"), py::arg("tol"), py::arg("count"));
  m.def("_raw_loop_seconds", &rawLoopSeconds, py::arg("systems"));
}
