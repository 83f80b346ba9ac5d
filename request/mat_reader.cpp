#include "mat_reader.h"

#include "mat73_classes.h"
#include "shapes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <matio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "file_io.h"

namespace pelzar {
namespace {

// matio is loaded when the first MAT-file is read, not with the tool: it brings some
// forty libraries (HDF5, and through it network and crypto libraries) whose loading and
// symbol lookups would otherwise be paid by every run, JSON ones included, and by the
// module's own loading after it.
#ifndef PELZAR_MATIO_LIBRARY
#define PELZAR_MATIO_LIBRARY "libmatio.so.11"
#endif

struct Matio {
  decltype(&::Mat_LogInitFunc) logInitFunc = nullptr;
  decltype(&::Mat_Open) open = nullptr;
  decltype(&::Mat_Close) close = nullptr;
  decltype(&::Mat_VarReadInfo) varReadInfo = nullptr;
  decltype(&::Mat_VarRead) varRead = nullptr;
  decltype(&::Mat_VarFree) varFree = nullptr;
  decltype(&::Mat_VarCreate) varCreate = nullptr;
  decltype(&::Mat_GetVersion) getVersion = nullptr;
  decltype(&::Mat_GetFilename) getFilename = nullptr;
  decltype(&::Mat_Rewind) rewind = nullptr;
  decltype(&::Mat_VarReadNextInfo) readNextInfo = nullptr;
  decltype(&::Mat_VarGetStructFieldByName) fieldByName = nullptr;
  decltype(&::Mat_VarDuplicate) duplicate = nullptr;
  void* library = nullptr;  // its handle, through which HDF5 is found too
  std::string error;        // why it could not be loaded
};

// matio's last message, for the errors that have no better reason to give. matio
// would print its messages on standard error itself; the tool's one line says it.
thread_local std::string lastMatioMessage;

void keepMatioMessage(int, char* message) { lastMatioMessage = message ? message : ""; }

template <class F>
bool lookUp(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

// HDF5 (matio's, for level 7.3) prints its error stack on standard error itself, and at
// exit, when a failed read left objects open, "infinite loop closing library" and a
// list of them: the tool's one line says what went wrong instead. Its error printing is
// turned off, and its clean-up at exit (which frees nothing a process that ends needs
// and is what prints) is not registered. Both before HDF5's first use; found through
// matio's dependencies.
void quietHdf5(void* matioLibrary) {
  using DontAtExit = int (*)();
  using SetAuto = int (*)(std::int64_t, void*, void*);
  if (auto dontAtExit = reinterpret_cast<DontAtExit>(dlsym(matioLibrary, "H5dont_atexit")))
    dontAtExit();
  if (auto setAuto = reinterpret_cast<SetAuto>(dlsym(matioLibrary, "H5Eset_auto2")))
    setAuto(0 /* H5E_DEFAULT */, nullptr, nullptr);
}

// The library, loaded once and quieted; throws InputError when it cannot be had.
const Matio& matio() {
  static const Matio m = [] {
    Matio m;
    void* library = dlopen(PELZAR_MATIO_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      m.error = why ? why : PELZAR_MATIO_LIBRARY;
      return m;
    }
    if (!lookUp(library, "Mat_LogInitFunc", &m.logInitFunc) ||
        !lookUp(library, "Mat_Open", &m.open) || !lookUp(library, "Mat_Close", &m.close) ||
        !lookUp(library, "Mat_VarReadInfo", &m.varReadInfo) ||
        !lookUp(library, "Mat_VarRead", &m.varRead) ||
        !lookUp(library, "Mat_VarFree", &m.varFree) ||
        !lookUp(library, "Mat_VarCreate", &m.varCreate) ||
        !lookUp(library, "Mat_GetVersion", &m.getVersion) ||
        !lookUp(library, "Mat_GetFilename", &m.getFilename) ||
        !lookUp(library, "Mat_Rewind", &m.rewind) ||
        !lookUp(library, "Mat_VarReadNextInfo", &m.readNextInfo) ||
        !lookUp(library, "Mat_VarGetStructFieldByName", &m.fieldByName) ||
        !lookUp(library, "Mat_VarDuplicate", &m.duplicate)) {
      m.open = nullptr;
      m.error = std::string(PELZAR_MATIO_LIBRARY) + " lacks a function of matio's";
      return m;
    }
    m.library = library;
    m.logInitFunc("pelzar", keepMatioMessage);
    quietHdf5(library);
    return m;
  }();
  if (!m.open) throw InputError("cannot read MAT-files without matio: " + m.error);
  return m;
}

std::string because() {
  return lastMatioMessage.empty() ? std::string() : " (" + lastMatioMessage + ")";
}

struct MatCloser {
  void operator()(mat_t* mat) const { matio().close(mat); }
};
struct VarFreer {
  void operator()(matvar_t* var) const { matio().varFree(var); }
};
using MatPtr = std::unique_ptr<mat_t, MatCloser>;
using VarPtr = std::unique_ptr<matvar_t, VarFreer>;

std::string quoted(const std::string& name) { return "variable \"" + name + "\""; }

const char* className(matio_classes c) {
  switch (c) {
    case MAT_C_CELL:
      return "a cell array";
    case MAT_C_STRUCT:
      return "a struct";
    case MAT_C_OBJECT:
      return "an object";
    case MAT_C_CHAR:
      return "a character array (a string)";
    case MAT_C_FUNCTION:
      return "a function handle";
    case MAT_C_OPAQUE:
      return "an opaque object (a string, a table or a class instance)";
    default:
      return "of an unknown class";
  }
}

// Element k of numeric data stored as type t, as a double. False for a type that is
// not numeric.
bool element(const void* data, matio_types t, std::size_t k, double* out) {
  switch (t) {
    case MAT_T_DOUBLE:
      *out = static_cast<const double*>(data)[k];
      return true;
    case MAT_T_SINGLE:
      *out = static_cast<const float*>(data)[k];
      return true;
    case MAT_T_INT8:
      *out = static_cast<const std::int8_t*>(data)[k];
      return true;
    case MAT_T_UINT8:
      *out = static_cast<const std::uint8_t*>(data)[k];
      return true;
    case MAT_T_INT16:
      *out = static_cast<const std::int16_t*>(data)[k];
      return true;
    case MAT_T_UINT16:
      *out = static_cast<const std::uint16_t*>(data)[k];
      return true;
    case MAT_T_INT32:
      *out = static_cast<const std::int32_t*>(data)[k];
      return true;
    case MAT_T_UINT32:
      *out = static_cast<const std::uint32_t*>(data)[k];
      return true;
    case MAT_T_INT64:
      *out = static_cast<double>(static_cast<const std::int64_t*>(data)[k]);
      return true;
    case MAT_T_UINT64:
      *out = static_cast<double>(static_cast<const std::uint64_t*>(data)[k]);
      return true;
    default:
      return false;
  }
}

std::size_t elementSize(matio_types t) {
  switch (t) {
    case MAT_T_INT8:
    case MAT_T_UINT8:
      return 1;
    case MAT_T_INT16:
    case MAT_T_UINT16:
      return 2;
    case MAT_T_INT32:
    case MAT_T_UINT32:
    case MAT_T_SINGLE:
      return 4;
    case MAT_T_INT64:
    case MAT_T_UINT64:
    case MAT_T_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// The variable's rows and columns; refuses more than two dimensions that are not 1.
// With depth set, a third dimension is taken too (a stack of matrices; 1 when none).
void matrixShape(const matvar_t* var, const std::string& name, std::size_t* rows, std::size_t* cols,
                 std::size_t* depth = nullptr) {
  int rank = var->rank;
  while (rank > 2 && var->dims[rank - 1] == 1) --rank;
  const int most = depth ? 3 : 2;
  if (rank > most) {
    std::string shape;
    for (int k = 0; k < var->rank; ++k) shape += (k ? "x" : "") + std::to_string(var->dims[k]);
    throw InputError(quoted(name) + " has " + std::to_string(rank) + " dimensions (" + shape +
                     (depth ? "); a stack of matrices has three" : "); a matrix has two"));
  }
  *rows = var->rank >= 1 ? var->dims[0] : 0;
  *cols = var->rank >= 2 ? var->dims[1] : (var->rank == 1 ? 1 : 0);
  if (depth) *depth = rank == 3 ? var->dims[2] : 1;
  const std::size_t pages = depth ? *depth : 1;
  if (*cols != 0 && pages != 0 &&
      *rows > std::numeric_limits<std::size_t>::max() / sizeof(double) / 2 / *cols / pages)
    throw InputError(quoted(name) + " is too large");
}

using Dense = MatArray;

void fromFull(const matvar_t* var, const std::string& name, Dense* d) {
  const std::size_t count = d->rows * d->cols * d->depth;
  if (count == 0) return;
  const std::size_t size = elementSize(var->data_type);
  const void* re = var->data;
  const void* im = nullptr;
  if (d->complex) {
    auto* split = static_cast<const mat_complex_split_t*>(var->data);
    re = split ? split->Re : nullptr;
    im = split ? split->Im : nullptr;
    if (!im) throw InputError(quoted(name) + " has no imaginary part stored");
  }
  if (size == 0 || !re || var->nbytes / size < count)
    throw InputError(quoted(name) + " holds fewer numbers than its dimensions say");
  if (var->data_type == MAT_T_DOUBLE) {  // as it is (a stack may hold millions)
    const auto* r = static_cast<const double*>(re);
    d->re.assign(r, r + count);
    if (d->complex)
      d->im.assign(static_cast<const double*>(im), static_cast<const double*>(im) + count);
    return;
  }
  d->re.resize(count);
  if (d->complex) d->im.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    element(re, var->data_type, k, &d->re[k]);
    if (d->complex) element(im, var->data_type, k, &d->im[k]);
  }
}

void fromSparse(const matvar_t* var, const std::string& name, Dense* d) {
  const auto* s = static_cast<const mat_sparse_t*>(var->data);
  const std::size_t count = d->rows * d->cols;
  d->re.assign(count, 0.0);
  if (d->complex) d->im.assign(count, 0.0);
  if (!s || count == 0) return;
  const void* re = s->data;
  const void* im = nullptr;
  if (d->complex) {
    auto* split = static_cast<const mat_complex_split_t*>(s->data);
    re = split ? split->Re : nullptr;
    im = split ? split->Im : nullptr;
  }
  const std::string bad = quoted(name) + " holds malformed sparse data";
  if (elementSize(var->data_type) == 0) throw InputError(bad);
  if (s->njc < d->cols + 1 || !s->jc) throw InputError(bad);
  for (std::size_t j = 0; j < d->cols; ++j) {
    const std::size_t begin = s->jc[j], end = s->jc[j + 1];
    if (begin > end || end > s->nir || end > s->ndata || (end > begin && (!s->ir || !re)) ||
        (d->complex && end > begin && !im))
      throw InputError(bad);
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t i = s->ir[k];
      if (i >= d->rows) throw InputError(bad);
      element(re, var->data_type, k, &d->re[i + j * d->rows]);
      if (d->complex) element(im, var->data_type, k, &d->im[i + j * d->rows]);
    }
  }
}

// Refuses a variable of numeric class whose doubles (dense, with the imaginary part)
// would take more than budget bytes; its dimensions are read from var, before its data.
void checkBudget(const matvar_t* var, const std::string& name, std::size_t budget) {
  double count = var->rank > 0 ? 1.0 : 0.0;
  for (int k = 0; k < var->rank; ++k) count *= static_cast<double>(var->dims[k]);
  const double bytes = count * 8.0 * (var->isComplex ? 2 : 1);
  if (bytes > static_cast<double>(budget))
    throw InputError(quoted(name) + " would take " + describeBytes(bytes) +
                     " as doubles, more than the " + describeBytes(static_cast<double>(budget)) +
                     " allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
}

bool hasEntries(const matvar_t* var) {
  if (var->rank <= 0) return false;
  for (int k = 0; k < var->rank; ++k)
    if (var->dims[k] == 0) return false;
  return true;
}

// The variable as a dense double matrix (a stack of them when stack is set), or an
// InputError saying why it is none.
Dense readDense(const matvar_t* var, const std::string& name, bool stack = false) {
  Dense d;
  switch (var->class_type) {
    case MAT_C_EMPTY:
      // What the reader library makes of a class it cannot tell: with entries declared,
      // taking it as [] would drop a matrix of the system.
      if (hasEntries(var))
        throw InputError(quoted(name) + " is of a class that cannot be read, not an empty matrix");
      return d;  // []
    case MAT_C_DOUBLE:
    case MAT_C_SINGLE:
    case MAT_C_INT8:
    case MAT_C_UINT8:
    case MAT_C_INT16:
    case MAT_C_UINT16:
    case MAT_C_INT32:
    case MAT_C_UINT32:
    case MAT_C_INT64:
    case MAT_C_UINT64:
    case MAT_C_SPARSE:
      break;
    default:
      throw InputError(quoted(name) + " is " + className(var->class_type) +
                       ", not a numeric matrix");
  }
  matrixShape(var, name, &d.rows, &d.cols, stack ? &d.depth : nullptr);
  d.complex = var->isComplex != 0;
  if (var->class_type == MAT_C_SPARSE)
    fromSparse(var, name, &d);
  else
    fromFull(var, name, &d);
  return d;
}

// The host's error for an allocation it cannot make, naming the variable: the same
// identifier as when the module's own allocations fail.
[[noreturn]] void outOfMemory(const std::string& name, std::size_t rows, std::size_t cols) {
  throw InputError(quoted(name) + " (" + std::to_string(rows) + "x" + std::to_string(cols) +
                   "): host:OutOfMemory: Out of memory.");
}

// readDense, with an allocation that cannot be had reported as the host's error.
Dense readDenseOrOutOfMemory(const matvar_t* var, const std::string& name, bool stack = false) {
  try {
    return readDense(var, name, stack);
  } catch (const std::bad_alloc&) {
    outOfMemory(name, var->rank > 0 ? var->dims[0] : 0, var->rank > 1 ? var->dims[1] : 0);
  }
}

// A level 7.3 variable whose class matio cannot read: read through HDF5 when its class
// attribute says it is a numeric matrix, dense or sparse (however the string is padded),
// refused when its class cannot be read; null when the file has no such variable.
VarPtr readLevel73(mat_t* mat, const std::string& name, std::size_t budget) {
  const Matio& m = matio();
  const char* file = m.getFilename(mat);
  std::string cls;
  if (!file || !level73Class(m.library, file, name, &cls)) return nullptr;
  if (cls.empty()) throw InputError(quoted(name) + " has no class that can be read");
  if (!isNumericClass(cls))
    throw InputError(quoted(name) + " is of class \"" + cls +
                     "\" in a form that cannot be read, not a numeric matrix");
  Level73Matrix d = level73Dense(m.library, file, name, budget);
  std::size_t dims[2] = {d.rows, d.cols};
  mat_complex_split_t split{d.re.data(), d.im.data()};
  VarPtr var(m.varCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                         d.complex ? static_cast<void*>(&split) : d.re.data(),
                         d.complex ? MAT_F_COMPLEX : 0));
  if (!var) throw InputError(quoted(name) + " cannot be read");
  return var;
}

// The variable, or null when the file has none of that name. Its size is checked
// against the budget before its data is read.
VarPtr readVariable(mat_t* mat, const std::string& name, std::size_t budget);

// "sys.A": field A of the struct variable sys, as a variable of its own (a copy), or null
// when the struct has no such field. A variable sys that is no struct is refused.
VarPtr readField(mat_t* mat, const std::string& name, std::size_t budget) {
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot), field = name.substr(dot + 1);
  VarPtr whole = readVariable(mat, base, budget);
  if (!whole) return nullptr;
  if (whole->class_type != MAT_C_STRUCT)
    throw InputError(quoted(base) + " is " +
                     (whole->class_type == MAT_C_DOUBLE ? std::string("a numeric matrix")
                                                        : className(whole->class_type)) +
                     ", not a struct with a field \"" + field + "\"");
  matvar_t* f = matio().fieldByName(whole.get(), field.c_str(), 0);
  if (!f) return nullptr;
  VarPtr copy(matio().duplicate(f, 1));
  if (!copy) throw std::bad_alloc();
  return copy;
}

// True when a level 7.3 variable is read through HDF5 rather than matio: matio takes a
// 7.3 variable whose class it cannot read as empty (or does not see it), and a sparse
// one as sparse of no type it can read.
bool readThroughHdf5(mat_t* mat, const matvar_t* info) {
  return matio().getVersion(mat) == MAT_FT_MAT73 &&
         (!info || info->class_type == MAT_C_EMPTY ||
          (info->class_type == MAT_C_SPARSE && info->data_type == MAT_T_UNKNOWN));
}

VarPtr readVariable(mat_t* mat, const std::string& name, std::size_t budget) {
  if (name.find('.') != std::string::npos) return readField(mat, name, budget);
  VarPtr info(matio().varReadInfo(mat, name.c_str()));
  if (readThroughHdf5(mat, info.get())) {
    VarPtr own = readLevel73(mat, name, budget);
    if (own || !info) return own;
  }
  if (!info) return nullptr;
  checkBudget(info.get(), name, budget);
  lastMatioMessage.clear();
  VarPtr var(matio().varRead(mat, name.c_str()));
  if (!var) throw InputError(quoted(name) + " cannot be read" + because());
  return var;
}

bool isNumeric(matio_classes c) {
  return c == MAT_C_DOUBLE || c == MAT_C_SINGLE || c == MAT_C_INT8 || c == MAT_C_UINT8 ||
         c == MAT_C_INT16 || c == MAT_C_UINT16 || c == MAT_C_INT32 || c == MAT_C_UINT32 ||
         c == MAT_C_INT64 || c == MAT_C_UINT64 || c == MAT_C_SPARSE;
}

// What the message about a missing variable adds: the file's numeric variables, and the
// structs that hold fields A, B and C (a system kept as a struct), for --vars.
std::string whatTheFileHolds(mat_t* mat) {
  std::vector<std::string> numeric, systems;
  matio().rewind(mat);
  for (int k = 0; k < 100000; ++k) {
    VarPtr info(matio().readNextInfo(mat));
    if (!info) break;
    if (!info->name) continue;
    if (isNumeric(info->class_type)) numeric.push_back(info->name);
    if (info->class_type == MAT_C_STRUCT && matio().fieldByName(info.get(), "A", 0) &&
        matio().fieldByName(info.get(), "B", 0) && matio().fieldByName(info.get(), "C", 0))
      systems.push_back(info->name);
  }
  matio().rewind(mat);
  auto list = [](const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size() && k < 20; ++k) out += (k ? ", " : "") + names[k];
    if (names.size() > 20) out += ", ...";
    return out;
  };
  std::string out = numeric.empty() ? " (the file holds no numeric variables"
                                    : " (the file's numeric variables: " + list(numeric);
  if (!systems.empty())
    out += "; the struct" + std::string(systems.size() > 1 ? "s " : " ") + list(systems) + " hold" +
           (systems.size() > 1 ? "" : "s") + " fields A, B, C: --vars " + systems[0];
  return out + ")";
}

// The error of a missing variable: for "sys.A", the struct or its field.
[[noreturn]] void missing(mat_t* mat, const std::string& name, std::size_t budget) {
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos && !readVariable(mat, name.substr(0, dot), budget))
    throw InputError(quoted(name.substr(0, dot)) + " is missing" + whatTheFileHolds(mat));
  if (dot != std::string::npos)
    throw InputError("the struct \"" + name.substr(0, dot) + "\" has no field \"" +
                     name.substr(dot + 1) + "\"");
  throw InputError(quoted(name) + " is missing" + whatTheFileHolds(mat));
}

// What a variable's header says of its shape.
enum class Declared { kShape, kAbsent, kUnknown };

// The shape readDense would give variable `name` (a stack's when stack is set), from its
// header only: kAbsent when the file has no such variable, kUnknown when the shape cannot
// be told without reading it (a class readDense refuses, a level 7.3 variable the reader
// library takes as empty or does not see).
Declared declaredShape(mat_t* mat, const std::string& name, bool stack, MatArray* shape) {
  const Matio& m = matio();
  const std::size_t dot = name.find('.');
  VarPtr whole(m.varReadInfo(mat, name.substr(0, dot).c_str()));
  const matvar_t* var = whole.get();
  if (var && dot != std::string::npos)
    var = var->class_type == MAT_C_STRUCT
              ? m.fieldByName(whole.get(), name.substr(dot + 1).c_str(), 0)
              : nullptr;
  const bool level73 = m.getVersion(mat) == MAT_FT_MAT73;
  if (!var && dot != std::string::npos)  // no struct (refused when read), or no such field
    return whole && whole->class_type == MAT_C_STRUCT ? Declared::kAbsent : Declared::kUnknown;
  if (!var) {
    // At level 7.3 a variable the reader library does not see may be there still.
    const char* file = level73 ? m.getFilename(mat) : nullptr;
    std::string cls;
    return file && level73Class(m.library, file, name, &cls) ? Declared::kUnknown
                                                             : Declared::kAbsent;
  }
  // What is read through HDF5 has its shape checked there, with its data.
  if (dot == std::string::npos && readThroughHdf5(mat, var)) return Declared::kUnknown;
  if (var->class_type == MAT_C_EMPTY) {
    if (hasEntries(var)) return Declared::kUnknown;
    *shape = MatArray{};  // []
    return Declared::kShape;
  }
  if (!isNumeric(var->class_type)) return Declared::kUnknown;
  matrixShape(var, name, &shape->rows, &shape->cols, stack ? &shape->depth : nullptr);
  shape->complex = var->isComplex != 0;
  return Declared::kShape;
}

// The shapes of A, B, C, D and E as their headers declare them (0x0 for a D or an E the
// file does not have or vars does not read); false when one cannot be told (the reading
// then says what is wrong).
bool declaredShapes(mat_t* mat, const MatVariables& vars, bool stack, MatArrays* shapes) {
  for (int k = 0; k < 5; ++k) {
    if (k == 4 && !vars.hasE) continue;
    const Declared d = declaredShape(mat, vars.names[k], stack, &shapes->matrices[k]);
    if (d == Declared::kUnknown || (d == Declared::kAbsent && k < 3)) return false;
  }
  return true;
}

// A, B, C, D and E (0x0 when the file has none or vars says none) and tol, each
// matrix a stack of them when stack is set. Their declared shapes are checked first: a
// system's by the module's size rules, a stack's by beforeReading.
MatArrays readArrays(mat_t* mat, const MatVariables& vars, const double* tolOverride, bool stack,
                     const std::function<void(const MatArrays&)>& beforeReading = {}) {
  MatArrays a;
  const std::size_t budget = vars.memoryBudget;
  if (MatArrays shapes; declaredShapes(mat, vars, stack, &shapes)) {
    if (stack && beforeReading) beforeReading(shapes);
    if (!stack) {
      Shapes declared{};
      for (int k = 0; k < 5; ++k) {
        declared.rows[k] = shapes.matrices[k].rows;
        declared.cols[k] = shapes.matrices[k].cols;
      }
      const std::string misfit = declaredSizeError(declared);
      if (!misfit.empty()) throw InputError(misfit);
    }
  }
  for (int k = 0; k < 4; ++k) {
    VarPtr var = readVariable(mat, vars.names[k], budget);
    if (!var && k == 3) continue;  // no D: 0x0, the zero matrix once sliced (shapes.h)
    if (!var) missing(mat, vars.names[k], budget);
    a.matrices[k] = readDenseOrOutOfMemory(var.get(), vars.names[k], stack);
  }
  if (VarPtr e = vars.hasE ? readVariable(mat, vars.names[4], budget) : nullptr)
    a.matrices[4] = readDenseOrOutOfMemory(e.get(), vars.names[4], stack);

  double tol = 0.0;
  if (VarPtr t = readVariable(mat, vars.tolName, budget)) {
    Dense d = readDenseOrOutOfMemory(t.get(), "tol");
    if (d.complex || d.re.size() != 1) throw InputError(quoted("tol") + " is not a real number");
    tol = d.re[0];
  }
  a.tol = tolOverride ? *tolOverride : tol;
  return a;
}

SystemArrays readOpen(mat_t* mat, const MatVariables& vars, const double* tolOverride) {
  const MatArrays a = readArrays(mat, vars, tolOverride, false);
  SystemArrays s;
  host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d, &s.e};
  for (int k = 0; k < 5; ++k) {
    try {
      *matrices[k] = matArraySlice(a.matrices[k], 0);
    } catch (...) {
      // The host reports an allocation it cannot make through its error call.
      outOfMemory(vars.names[k], a.matrices[k].rows, a.matrices[k].cols);
    }
  }
  s.tol = host::scalar(a.tol);
  fillImpliedShapes(&s);
  return s;
}

MatPtr openMatFile(const std::string& path, std::size_t budget) {
  const Matio& m = matio();
  checkMatFileStructure(path, budget);
  lastMatioMessage.clear();
  MatPtr mat(m.open(path.c_str(), MAT_ACC_RDONLY));
  if (!mat) throw InputError("not a MAT-file (level 5 or 7.3)");
  return mat;
}

}  // namespace

bool parseMatVariables(std::string_view list, MatVariables* vars) {
  MatVariables v;
  int count = 0;
  std::size_t start = 0;
  auto trimmed = [](std::string_view x) {
    const std::size_t first = x.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view();
    return x.substr(first, x.find_last_not_of(" \t") - first + 1);
  };
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view name = trimmed(list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (name.empty() || count == 5) return false;
    v.names[count++] = std::string(name);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count == 1) {
    // A struct holding the system: its fields A, B, C, D, E and tol.
    const std::string s = v.names[0];
    if (s.find('.') != std::string::npos) return false;
    const char* fields[] = {"A", "B", "C", "D", "E"};
    for (int k = 0; k < 5; ++k) v.names[k] = s + "." + fields[k];
    v.tolName = s + ".tol";
    *vars = v;
    return true;
  }
  if (count < 4) return false;
  v.hasE = count == 5;
  *vars = v;
  return true;
}

bool hasMatExtension(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view ext = path.substr(path.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'a' &&
         (ext[3] | 0x20) == 't';
}

bool looksLikeMatFile(std::string_view bytes) {
  // Bytes 124-125: the version (0x0100 for level 5, 0x0200 for 7.3) in the file's byte
  // order; 126-127: "IM" (little-endian) or "MI". JSON text holds no zero bytes.
  if (looksLikeLevel4(bytes)) return true;
  if (bytes.size() < 128) return false;
  const unsigned char v0 = static_cast<unsigned char>(bytes[124]);
  const unsigned char v1 = static_cast<unsigned char>(bytes[125]);
  const std::string_view mark = bytes.substr(126, 2);
  if (mark == "IM") return v0 == 0 && (v1 == 1 || v1 == 2);
  if (mark == "MI") return v1 == 0 && (v0 == 1 || v0 == 2);
  return false;
}

SystemArrays readMatFile(const std::string& path, const MatVariables& vars,
                         const double* tolOverride) {
  return readOpen(openMatFile(path, vars.memoryBudget).get(), vars, tolOverride);
}

MatArrays readMatStack(const std::string& path, const MatVariables& vars, const double* tolOverride,
                       const std::function<void(const MatArrays&)>& beforeReading) {
  return readArrays(openMatFile(path, vars.memoryBudget).get(), vars, tolOverride, true,
                    beforeReading);
}

host::ArrayPtr matArraySlice(const MatArray& a, std::size_t k) {
  const std::size_t size = a.rows * a.cols;
  const auto rows = static_cast<haSize>(a.rows), cols = static_cast<haSize>(a.cols);
  const std::size_t at = a.depth == 1 ? 0 : k * size;
  host::ArrayPtr m =
      a.complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
  if (size == 0) return m;
  std::memcpy(m->realPart, a.re.data() + at, size * sizeof(double));
  if (a.complex) std::memcpy(m->imagPart, a.im.data() + at, size * sizeof(double));
  return m;
}

SystemArrays readMatBytes(std::string_view bytes, const MatVariables& vars,
                          const double* tolOverride) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/pelzar-stdin-XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0)
    throw InputError(std::string("cannot make a temporary file for the MAT-file: ") +
                     std::strerror(errno));
  name = buf.data();
  struct Remove {
    const std::string& name;
    ~Remove() { ::unlink(name.c_str()); }
  } remove{name};
  if (!writeFull(fd, bytes.data(), bytes.size())) {
    const int err = errno;
    ::close(fd);
    throw InputError("cannot write the temporary file for the MAT-file: " + reason(err));
  }
  ::close(fd);
  return readMatFile(name, vars, tolOverride);
}

}  // namespace pelzar
