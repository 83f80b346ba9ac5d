// The Python extension pelzar._pelzar: one zeros request from Python objects to the
// module's entry and back. The module is loaded as a host loads it (its shared library,
// hxFunction by name) and called through our host replacement with six inputs and two
// outputs; the inputs are copied once into the host's column-major split storage with
// their shapes as given, so the module's own checks decide about them.
//
// The call runs without the GIL. While any call is inside the module, the OpenBLAS the
// module uses is held at one thread (SLICOT's complex reduction calls zgemv in a way that
// a threaded OpenBLAS gets wrong); the last call to leave restores the caller's setting.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <chrono>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"

namespace py = pybind11;

namespace {

// ---- The module ----------------------------------------------------------------------

// The module's library: $PELZAR_MODULE if set, otherwise found from the host library
// this extension is linked to (which its RUNPATH finds relative to the extension):
// pelzarzeros.so beside it (the build tree, and a wheel, which carries both in the
// package), else pelzar/pelzarzeros.so under it (an installed library folder).
std::string modulePath() {
  if (const char* env = std::getenv("PELZAR_MODULE"); env && *env) return env;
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
  const std::string beside = dir + "/pelzarzeros.so";
  const std::string installed = dir + "/pelzar/pelzarzeros.so";
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

using ThreadCountGetter = int (*)();
using ThreadCountSetter = void (*)(int);

struct LoadedModule {
  std::string path;
  hxEntry entry = nullptr;
  // OpenBLAS's thread controls as the module's library sees them (null for another BLAS).
  ThreadCountGetter getThreads = nullptr;
  ThreadCountSetter setThreads = nullptr;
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

py::array asArray(py::handle obj, PyObject* dtype = nullptr) {
  // numpy.asarray(obj[, dtype]) without its Python-level overhead (a cast to dtype as
  // asarray makes it, also from long double); numpy's own error (for example for a
  // ragged list) propagates. PyArray_FromAny steals the dtype.
  if (dtype) Py_INCREF(dtype);
  PyObject* a = py::detail::npy_api::get().PyArray_FromAny_(
      obj.ptr(), dtype, 0, 0, kNpyEnsureArray | kNpyForceCast, nullptr);
  if (!a) throw py::error_already_set();
  return py::reinterpret_steal<py::array>(a);
}

// Copies a numpy value of any memory order and stride into a new host array. A 0-d
// value is 1x1, a 1-d one a single row (numpy.atleast_2d); float64 and complex128 data
// are read in place, other number types are cast by numpy first.
host::ArrayPtr toHostArray(py::handle obj, const char* name) {
  static PyObject* const float64 = py::dtype::of<double>().release().ptr();
  static PyObject* const complex128 = py::dtype::of<std::complex<double>>().release().ptr();

  py::array a = asArray(obj);
  const char kind = a.dtype().kind();
  const bool complex = kind == 'c';
  if (!complex && kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    throw py::type_error(std::string(name) + " must hold numbers, not numpy dtype " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() > 2)
    throw py::value_error(std::string(name) + " must be a matrix, not an array of " +
                          std::to_string(a.ndim()) + " dimensions");
  if (complex ? !py::array_t<std::complex<double>>::check_(a) : !py::array_t<double>::check_(a))
    a = asArray(a, complex ? complex128 : float64);

  haSize rows = 1, cols = 1;
  py::ssize_t rowStride = 0, colStride = 0;
  if (a.ndim() == 1) {
    cols = static_cast<haSize>(a.shape(0));
    colStride = a.strides(0);
  } else if (a.ndim() == 2) {
    rows = static_cast<haSize>(a.shape(0));
    cols = static_cast<haSize>(a.shape(1));
    rowStride = a.strides(0);
    colStride = a.strides(1);
  }

  host::ArrayPtr out =
      complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  const char* base = static_cast<const char*>(a.data());
  double* re = out->realPart;
  double* im = out->imagPart;
  for (haSize j = 0; j < cols; ++j) {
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

struct Request {
  host::ArrayPtr arrays[6];
  std::vector<const haArray*> inputs;
};

Request toRequest(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                  py::handle tol) {
  Request r;
  r.arrays[0] = toHostArray(a, "A");
  r.arrays[1] = toHostArray(b, "B");
  r.arrays[2] = toHostArray(c, "C");
  r.arrays[3] = toHostArray(d, "D");
  // No E is a standard system, as an empty E is.
  r.arrays[4] = e.is_none() ? host::realMatrix(0, 0) : toHostArray(e, "E");
  r.arrays[5] = toHostArray(tol, "tol");
  for (auto& x : r.arrays) r.inputs.push_back(x.get());
  return r;
}

host::CallResult callModule(const LoadedModule& m, const Request& r) {
  py::gil_scoped_release noGil;
  BlasPin pin(m);
  return host::call(m.entry, 2, r.inputs);
}

// ---- Results -------------------------------------------------------------------------

// pelzar.Error, handed over by the package when it imports this extension.
PyObject* errorType = nullptr;

[[noreturn]] void raiseModuleError(const host::CallResult& r) {
  if (!errorType) throw std::runtime_error(r.id + ": " + r.message);
  py::object error = py::reinterpret_borrow<py::object>(errorType)(r.id, r.message);
  PyErr_SetObject(errorType, error.ptr());
  throw py::error_already_set();
}

// The zeros column as a 1-d array: complex128, or float64 when the module returned a
// real column.
py::array zerosArray(const haArray* z) {
  const auto count = static_cast<py::ssize_t>(z->dims[0] * z->dims[1]);
  if (host::isComplex(z)) {
    py::array_t<std::complex<double>> out(count);
    std::complex<double>* dst = out.mutable_data();
    for (py::ssize_t k = 0; k < count; ++k) dst[k] = {z->realPart[k], z->imagPart[k]};
    return std::move(out);
  }
  py::array_t<double> out(count);
  if (count)
    std::memcpy(out.mutable_data(), z->realPart, static_cast<std::size_t>(count) * sizeof(double));
  return std::move(out);
}

py::tuple zeros(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                py::handle tol) {
  const LoadedModule& m = module();
  Request request = toRequest(a, b, c, d, e, tol);
  host::CallResult result = callModule(m, request);
  if (!result.ok) raiseModuleError(result);
  const auto rank = static_cast<long>(result.outputs[1]->realPart[0]);
  return py::make_tuple(zerosArray(result.outputs[0].get()), rank);
}

// For the overhead benchmark: seconds per call of the entry through the host alone, on
// inputs converted beforehand, over count calls (same GIL release and BLAS pin).
double rawCallSeconds(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                      py::handle tol, int count) {
  const LoadedModule& m = module();
  Request request = toRequest(a, b, c, d, e, tol);
  py::gil_scoped_release noGil;
  BlasPin pin(m);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < count; ++k) host::call(m.entry, 2, request.inputs);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (count > 0 ? count : 1);
}

}  // namespace

PYBIND11_MODULE(_pelzar, m) {
  m.doc() = "Invariant zeros of linear systems through the pelzar zeros module.";
  m.attr("__version__") = PELZAR_VERSION;
  // The module library is loaded with the extension, so that a missing or broken one
  // is an ImportError naming the path tried, not a failure at the first call.
  module();

  m.def("zeros", &zeros, py::arg("A"), py::arg("B"), py::arg("C"), py::arg("D"),
        py::arg("E") = py::none(), py::arg("tol") = 0.0,
        R"doc(zeros(A, B, C, D, E=None, tol=0.0) -> (zeros, rank)

Finite invariant zeros of the system (A, B, C, D), or of the descriptor system
(A, E, B, C, D) when E is given and not empty, and the normal rank of its
transfer-function matrix.

Each matrix may be anything numpy turns into an array of numbers (a scalar is 1x1, a
1-d sequence one row), real or complex, in any memory order. tol, in [0, 1], steers the
rank decisions (0: a default chosen by the reduction).

Returns a 1-d numpy array of the zeros (float64 when every zero is real, complex128
otherwise), in the order the eigenvalue routine gives them, and the rank as an int.
Raises pelzar.Error (a ValueError) with the module's identifier in .id and its message
as text when the module refuses the request.)doc");

  m.def(
      "module_path", [] { return module().path; },
      "Path of the zeros module library in use ($PELZAR_MODULE, or the one beside the host "
      "library).");

  m.def("_set_error_type", [](py::handle type) { errorType = type.inc_ref().ptr(); });

  // For the tests: (calls inside the module, OpenBLAS's thread count as the module's BLAS
  // sees it or -1 for another BLAS), read together under the pin's lock.
  m.def("_blas_state", [] {
    const LoadedModule& mod = module();
    std::lock_guard<std::mutex> lock(pinMutex);
    return py::make_tuple(callsInside, mod.getThreads ? mod.getThreads() : -1);
  });

  m.def("_raw_call_seconds", &rawCallSeconds, py::arg("A"), py::arg("B"), py::arg("C"),
        py::arg("D"), py::arg("E"), py::arg("tol"), py::arg("count"));
}
