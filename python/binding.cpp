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
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "blas_guard.h"
#include "blas_info.h"
#include "environment.h"
#include "host.h"
#include "identifiers.h"
#include "pipeline.h"
#include "lapack_routines.h"
#include "shapes.h"
#include "system_file.h"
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

// A matrix's numbers where numpy keeps them, to be copied into a host array (also on a
// thread without the GIL, while the array that holds them is kept alive by its owner).
struct MatrixView {
  const char* data = nullptr;  // null: all zeros
  haSize rows = 0, cols = 0;
  py::ssize_t rowStride = 0, colStride = 0;
  bool complex = false;  // complex128 entries, else float64
};

// obj as a float64 or complex128 numpy array of at most maxDims dimensions: float64 and
// complex128 data as they are, other number types cast by numpy first.
py::array numericArray(py::handle obj, const char* name, int maxDims = 2) {
  static PyObject* const float64 = py::dtype::of<double>().release().ptr();
  static PyObject* const complex128 = py::dtype::of<std::complex<double>>().release().ptr();

  py::array a = asArray(obj, name);
  if (a.dtype().kind() == 'O') a = numbersOf(a, name, float64, complex128);
  const char kind = a.dtype().kind();
  const bool complex = kind == 'c';
  if (!complex && kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    throw py::type_error(std::string(name) + " must hold numbers, not numpy dtype " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() > maxDims)
    throw py::value_error(std::string(name) + " must be a " +
                          (maxDims > 2 ? "matrix or a stack of matrices" : "matrix") +
                          ", not an array of " + std::to_string(a.ndim()) + " dimensions");
  if (complex ? !py::array_t<std::complex<double>>::check_(a) : !py::array_t<double>::check_(a))
    a = asArray(a, name, complex ? complex128 : float64);
  return a;
}

// The view of a numeric array of at most two dimensions (numericArray), or of matrix k
// of a three-dimensional one. A 0-d value is 1x1, a 1-d one a single row
// (numpy.atleast_2d) except that an empty one is 0x0, as [] is in the system-file format.
MatrixView viewOf(const py::array& a, py::ssize_t k = 0) {
  MatrixView v;
  v.complex = a.dtype().kind() == 'c';
  v.data = static_cast<const char*>(a.data());
  v.rows = v.cols = 1;
  const py::ssize_t dims = a.ndim();
  if (dims == 1) {
    v.cols = static_cast<haSize>(a.shape(0));
    v.colStride = a.strides(0);
    if (v.cols == 0) v.rows = 0;
  } else if (dims >= 2) {
    const py::ssize_t first = dims - 2;  // past the stack's dimension
    if (dims == 3) v.data += k * a.strides(0);
    v.rows = static_cast<haSize>(a.shape(first));
    v.cols = static_cast<haSize>(a.shape(first + 1));
    v.rowStride = a.strides(first);
    v.colStride = a.strides(first + 1);
  }
  return v;
}

// A new host array holding the view's numbers, column-major. Needs no GIL; the host's
// allocation failure comes out as its exception (see newHostArray).
host::ArrayPtr copyOf(const MatrixView& v) {
  const haSize rows = v.rows, cols = v.cols;
  host::ArrayPtr out =
      v.complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  double* re = out->realPart;
  double* im = out->imagPart;
  // An empty matrix has no entries to copy, however many columns it has.
  for (haSize j = 0; v.data && rows != 0 && j < cols; ++j) {
    const char* column = v.data + static_cast<py::ssize_t>(j) * v.colStride;
    for (haSize i = 0; i < rows; ++i) {
      const char* entry = column + static_cast<py::ssize_t>(i) * v.rowStride;
      if (v.complex) {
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

// Copies a numpy value of any memory order and stride into a new host array (see
// numericArray and viewOf). With vectorIsColumn (B, as state-space tools take a 1-d B) a
// 1-d value with entries is one column instead of one row.
host::ArrayPtr toHostArray(py::handle obj, const char* name, bool vectorIsColumn = false) {
  const py::array a = numericArray(obj, name);
  MatrixView v = viewOf(a);
  if (vectorIsColumn && a.ndim() == 1 && v.cols > 0) {
    std::swap(v.rows, v.cols);
    std::swap(v.rowStride, v.colStride);
  }
  return newHostArray(name, v.rows, v.cols, [&] { return copyOf(v); });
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

// The views of one system's five matrices and its tolerance (D given as None: the
// all-zero p x m matrix; E as None: 0x0).
struct SystemView {
  MatrixView matrices[5];
  double tol = 0.0;
};

// The request of a system's views, built without the GIL. Throws whatever the host's
// allocation failure throws.
Request requestOf(const SystemView& v) {
  Request r;
  pelzar::SystemArrays& s = r.system;
  host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d, &s.e};
  for (int k = 0; k < 5; ++k) *matrices[k] = copyOf(v.matrices[k]);
  s.tol = host::scalar(v.tol);
  r.inputs = s.inputs();
  return r;
}

// D as None, [], a 0-size array or a scalar 0 is the all-zero p x m matrix, and a B or C
// without entries takes the shape A gives it (shapes.h); E as None (or empty) a standard
// system.
Request toRequest(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                  py::handle tol) {
  Request r;
  pelzar::SystemArrays& s = r.system;
  s.a = toHostArray(a, "A");
  s.b = toHostArray(b, "B", true);
  s.c = toHostArray(c, "C");
  if (!d.is_none()) s.d = toHostArray(d, "D");
  s.e = e.is_none() ? newHostArray("E", 0, 0, [] { return host::realMatrix(0, 0); })
                    : toHostArray(e, "E");
  const double t = toTolerance(tol);
  s.tol = newHostArray("tol", 1, 1, [&] { return host::scalar(t); });
  try {
    pelzar::fillImpliedShapes(&s, true);
  } catch (const std::bad_alloc&) {
    raiseMemoryError("no memory for the zero matrices of B, C or D (" +
                     std::to_string(s.c->dims[0]) + " x " + std::to_string(s.b->dims[1]) + ")");
  }
  r.inputs = s.inputs();
  return r;
}

// The module's bare call (one request, two outputs), for the benchmarks. Called without
// the GIL, inside the caller's turn (blas_guard.h).
host::CallResult callModule(const LoadedModule& m, const Request& r) {
  BlasPin pin(m);
  return host::call(m.entry, 2, r.inputs);
}

// The check's LAPACK routines for check=True and directions=True, looked up once (with
// the GIL) in the LAPACK that the module brought into the process, as the tool's --check
// does.
const check::Lapack& checkLapack() {
  static check::Lapack found;
  if (!found.zgesvd) {
    std::string why;
    found = check::findLapack(&why);
    if (!found.zgesvd) throw std::runtime_error("check=True needs LAPACK: " + why);
  }
  return found;
}

// What each answer holds: with check (check=True), each zero's residual, error bound,
// sensitivity and verdict, whose perturbed systems go through the same entry; with
// directions (directions=True), each zero's direction; the zeros of kind. Called with the
// GIL.
pelzar::AnswerOptions answerOptions(const LoadedModule& m, bool check, bool directions,
                                    pelzar::ZeroKind kind) {
  pelzar::AnswerOptions o;
  o.entry = m.entry;
  o.check = check;
  o.directions = directions;
  o.kind = kind;
  if (check || directions) o.lapack = checkLapack();
  return o;
}

// One request's answer through the pipeline (pipeline.h). Called without the GIL, inside
// the caller's turn.
pelzar::Outcome answerOf(const LoadedModule& m, const Request& r,
                         const pelzar::AnswerOptions& options) {
  BlasPin pin(m);
  return pelzar::answer(r.system, options);
}

// kind= as the package passes it (it checks the name first).
pelzar::ZeroKind kindOf(const std::string& name) {
  pelzar::ZeroKind kind;
  if (!pelzar::parseZeroKind(name, &kind))
    throw py::value_error("kind must be one of " + std::string(pelzar::zeroKindNames()) + ", not " +
                          name);
  return kind;
}

// ---- Results -------------------------------------------------------------------------

// Set by the package when it imports this extension: pelzar.Error, pelzar.SystemFileError
// and pelzar.ZerosResult.
PyObject* errorType = nullptr;
PyObject* fileErrorType = nullptr;
PyObject* resultType = nullptr;

bool outOfMemory(const pelzar::Outcome& r) { return r.id == identifiers::kOutOfMemory.id; }

// The module's refusal as a pelzar.Error instance (or MemoryError for the host's
// allocation failure, raised at once).
py::object moduleError(const pelzar::Outcome& r) {
  if (outOfMemory(r)) raiseMemoryError("the zeros module: " + r.message);
  if (!errorType) throw std::runtime_error(r.id + ": " + r.message);
  if (r.detail.empty()) return py::reinterpret_borrow<py::object>(errorType)(r.id, r.message);
  return py::reinterpret_borrow<py::object>(errorType)(r.id, r.message, r.detail);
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

// The directions of an answer that has them, as the attribute directions: per zero a pair
// (x, u) of complex128 arrays, the state and input parts of its unit right null vector.
void addDirections(const pelzar::Outcome& o, py::object* result) {
  if (!o.ok || !o.hasDirections) return;
  py::list directions(o.zeros.size());
  const auto n = static_cast<std::size_t>(o.stateCount);
  for (std::size_t k = 0; k < o.zeros.size(); ++k) {
    const auto& v = o.directions[k];
    const std::size_t split = std::min(n, v.size());
    py::array_t<std::complex<double>> x(static_cast<py::ssize_t>(split));
    py::array_t<std::complex<double>> u(static_cast<py::ssize_t>(v.size() - split));
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(split), x.mutable_data());
    std::copy(v.begin() + static_cast<std::ptrdiff_t>(split), v.end(), u.mutable_data());
    directions[k] = py::make_tuple(x, u);
  }
  result->attr("directions") = directions;
}

py::object zeros(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                 py::handle tol, bool check, const std::string& kindName, bool directions) {
  const pelzar::ZeroKind kind = kindOf(kindName);
  const LoadedModule& m = module();
  const pelzar::AnswerOptions options = answerOptions(m, check, directions, kind);
  Request request = toRequest(a, b, c, d, e, tol);
  pelzar::Outcome outcome;
  {
    pelzar_binding::BlasGuard::Turn turn(*m.guard);
    py::gil_scoped_release noGil;
    outcome = answerOf(m, request, options);
    turn.release();
  }
  py::object out = resultObject(outcome);
  if (!outcome.ok) raise(out);
  addDirections(outcome, &out);
  return out;
}

// Worker threads for count requests: workers (0: the cores this process may run on),
// never more than the requests.
unsigned workerCount(long workers, std::size_t count) {
  const unsigned n = workers > 0 ? static_cast<unsigned>(std::min<long>(workers, 1L << 16))
                                 : pelzar::availableCores();
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, count)));
}

// Computes count systems on a pool of `workers` native threads without the GIL, each
// request built from its views (view(k), which must need no GIL) on the thread that
// computes it, while this thread builds the results, in order, with the GIL as they come
// in. Each worker takes the next system in turn, so a long one does not hold up the
// short ones. Each call takes its turn in the module like any other (blas_guard.h);
// where the module's BLAS makes the calls take turns, one worker does them all, after
// the guard's warning (once per process) that the pool asked for cannot run in
// parallel. Each answer goes through the pipeline (answerOf), with the checked figures
// when options.check is set (check=True).
// A refused system gives its pelzar.Error in its place.
constexpr const char* kCopyFailed = "(the copy of the inputs failed)";

template <class ViewOf>
py::list computeViews(const LoadedModule& m, std::size_t count, const ViewOf& view,
                      unsigned workers, const pelzar::AnswerOptions& options) {
  if (workers > 1 && m.guard->serializes()) {
    m.guard->warnOnce();
    workers = 1;
  }
  std::vector<pelzar::Outcome> results(count);
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false}, waiting{false};
  std::mutex mutex;
  std::condition_variable ready;
  auto work = [&] {
    for (std::size_t k; !stop.load() && (k = next.fetch_add(1)) < count;) {
      try {
        const Request request = requestOf(view(k));
        pelzar_binding::BlasGuard::Turn turn(*m.guard, nullptr);
        results[k] = answerOf(m, request, options);
      } catch (...) {
        // The host had no memory for the copies (or a C++ allocation failed): raised
        // as MemoryError when its turn comes.
        results[k] = pelzar::Outcome{};
        results[k].id = kCopyFailed;
      }
      done[k].store(true);
      if (waiting.load()) {
        std::lock_guard<std::mutex> lock(mutex);
        ready.notify_one();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers);
  {
    py::gil_scoped_release noGil;
    for (unsigned t = 0; t < workers; ++t) pool.emplace_back(work);
  }
  auto finish = [&] {
    py::gil_scoped_release noGil;
    for (auto& t : pool) t.join();
  };
  py::list out(count);
  try {
    for (std::size_t k = 0; k < count; ++k) {
      if (!done[k].load()) {
        py::gil_scoped_release noGil;
        std::unique_lock<std::mutex> lock(mutex);
        waiting.store(true);
        ready.wait(lock, [&] { return done[k].load(); });
        waiting.store(false);
      }
      if (results[k].id == kCopyFailed)
        raiseMemoryError("no memory for the copy of systems[" + std::to_string(k) + "]");
      out[k] = resultObject(results[k]);
      results[k] = pelzar::Outcome{};
    }
  } catch (...) {
    stop.store(true);
    finish();
    throw;
  }
  finish();
  return out;
}

// zeros_many's native half: each system is (A, B, C, D, E, tol), already resolved by
// the package. The matrices are looked at here, with the GIL (a system that holds no
// matrices of numbers raises, naming its index, before anything is computed); they are
// copied on the workers. Returns the results in order, a refused system as its
// pelzar.Error.
py::list zerosMany(const py::sequence& systems, long workers, bool check,
                   const std::string& kindName) {
  const pelzar::ZeroKind kind = kindOf(kindName);
  const LoadedModule& m = module();
  const pelzar::AnswerOptions options = answerOptions(m, check, false, kind);
  const std::size_t count = py::len(systems);
  std::vector<SystemView> views(count);
  std::vector<py::array> keep;  // the arrays the views look into
  keep.reserve(5 * count);
  static const char* const names[5] = {"A", "B", "C", "D", "E"};
  for (std::size_t k = 0; k < count; ++k) {
    py::tuple s = systems[k];
    try {
      SystemView& v = views[k];
      for (int j = 0; j < 5; ++j) {
        if (s[j].is_none()) continue;
        keep.push_back(numericArray(s[j], names[j]));
        v.matrices[j] = viewOf(keep.back());
      }
      if (s[3].is_none()) {  // all zeros, p x m
        v.matrices[3].rows = v.matrices[2].rows;
        v.matrices[3].cols = v.matrices[1].cols;
      }
      v.tol = toTolerance(s[5]);
    } catch (py::error_already_set& e) {
      e.restore();
      rethrowAbout("systems[" + std::to_string(k) + "]");
    } catch (const py::builtin_exception& e) {
      PyErr_SetString(dynamic_cast<const py::type_error*>(&e) ? PyExc_TypeError : PyExc_ValueError,
                      ("systems[" + std::to_string(k) + "]: " + e.what()).c_str());
      throw py::error_already_set();
    }
  }
  return computeViews(
      m, count, [&views](std::size_t k) -> const SystemView& { return views[k]; },
      workerCount(workers, count), options);
}

// zeros_many on stacked arrays: A (K, n, n), B (K, n, m), C (K, p, n), D (K, p, m) and E
// (K, n, n), each of them 2-d (or D and E None) where all K systems share it. The
// systems are cut from the stacks and copied on the workers, without the GIL.
py::list zerosStacked(py::handle a, py::handle b, py::handle c, py::handle d, py::handle e,
                      py::handle tol, long workers, bool check, const std::string& kindName) {
  const pelzar::ZeroKind kind = kindOf(kindName);
  const LoadedModule& m = module();
  const pelzar::AnswerOptions options = answerOptions(m, check, false, kind);
  static const char* const names[5] = {"A", "B", "C", "D", "E"};
  const py::handle given[5] = {a, b, c, d, e};
  py::array arrays[5];  // where given (a default py::array is an empty array, not none)
  int deepest = -1;
  for (int j = 0; j < 5; ++j) {
    if (given[j].is_none()) continue;
    arrays[j] = numericArray(given[j], names[j], 3);
    if (arrays[j].ndim() != 3) continue;
    if (deepest < 0) {
      deepest = j;
    } else if (arrays[j].shape(0) != arrays[deepest].shape(0)) {
      throw py::value_error(
          "the stacks hold different numbers of systems: " + std::string(names[deepest]) + " " +
          std::to_string(arrays[deepest].shape(0)) + ", " + names[j] + " " +
          std::to_string(arrays[j].shape(0)));
    }
  }
  const std::size_t count = deepest < 0 ? 1 : static_cast<std::size_t>(arrays[deepest].shape(0));
  SystemView shared;
  for (int j = 0; j < 5; ++j)
    if (!given[j].is_none()) shared.matrices[j] = viewOf(arrays[j]);
  if (d.is_none()) {
    shared.matrices[3].rows = shared.matrices[2].rows;
    shared.matrices[3].cols = shared.matrices[1].cols;
  }
  shared.tol = toTolerance(tol);
  py::ssize_t stride[5] = {};
  for (int j = 0; j < 5; ++j)
    if (!given[j].is_none() && arrays[j].ndim() == 3) stride[j] = arrays[j].strides(0);
  auto view = [&](std::size_t k) {
    SystemView v = shared;
    for (int j = 0; j < 5; ++j)
      if (stride[j] != 0 && v.matrices[j].data)
        v.matrices[j].data += static_cast<py::ssize_t>(k) * stride[j];
    return v;
  };
  return computeViews(m, count, view, workerCount(workers, count), options);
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

// The system of a system file as a tuple (A, B, C, D, E, tol) of numpy arrays and a
// float, E 0x0 when the file has none, read by the tool's readers (system_file.h): JSON or
// a MAT-file, told apart by the content. A file they refuse raises SystemFileError with
// the tool's message: "NAME[:LINE:COLUMN]: what is wrong".
template <class Read>
py::tuple systemTuple(const std::string& name, Read&& read) {
  pelzar::SystemArrays system;
  try {
    system = read();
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

// The bytes of one system file (JSON, or a MAT-file by its header).
py::tuple readSystemText(const py::bytes& data, const std::string& name) {
  const std::string text = data;
  return systemTuple(name, [&] { return pelzar::readSystemBytes(text, {}); });
}

// The system file at path.
py::tuple loadSystemFile(const std::string& path) {
  return systemTuple(path, [&] { return pelzar::readSystemFile(path, {}); });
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
        "One zeros request: (A, B, C, D, E, tol, check, kind, directions), D and E may be "
        "None; check adds the tool's --check figures, directions its --directions; kind as "
        "the tool's --kind names it.");
  m.def("_zeros_many", &zerosMany,
        "Zeros requests (A, B, C, D, E, tol) on a pool of native threads, with check and "
        "kind as for _zeros: results in order, "
        "a refused request as its pelzar.Error.");
  m.def("_zeros_stacked", &zerosStacked,
        "Zeros requests from stacked arrays A (K, n, n), B (K, n, m), ... (a 2-d one shared "
        "by all K; D and E may be None), tol, workers, check and kind: results in order, as "
        "_zeros_many's.");
  m.def(
      "module_path", [] { return module().path; },
      "Path of the zeros module library in use ($PELZAR_MODULE, or the one found beside "
      "the host library).");
  m.def("_set_types", [](py::handle error, py::handle fileError, py::handle result) {
    errorType = error.inc_ref().ptr();
    fileErrorType = fileError.inc_ref().ptr();
    resultType = result.inc_ref().ptr();
  });
  m.def("_load_system", &loadSystemFile,
        "The six inputs of the system in a system file (JSON or MAT-file), read by the "
        "tool's readers.");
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
