#include "system_stack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "file_io.h"
#include "shapes.h"

namespace pelzar {

namespace {

// n bytes of fd at offset into data; false when the file holds fewer or a read fails.
bool readFullAt(int fd, void* data, std::size_t n, std::uint64_t offset) {
  return readAt(fd, static_cast<char*>(data), n, offset);
}

// A top-level variable of a level 5 file as far as the direct read needs it.
struct StoredVariable {
  std::uint32_t flags = 0;
  std::vector<std::size_t> dims;
  std::uint32_t reType = 0, imType = 0;
  std::uint64_t re = 0, im = 0;  // where the parts' data begin in the file
  std::uint64_t reBytes = 0, imBytes = 0;
  int seen = 0;  // how many variables of the file have its name
};

constexpr std::uint32_t kMatrixElement = 14, kCompressedElement = 15, kDoubleData = 9,
                        kInt32Data = 5;
constexpr unsigned kDoubleClass = 6;
constexpr std::uint32_t kComplexFlag = 0x0800, kLogicalFlag = 0x0200;
// The header of a matrix (flags, dimensions, name) is read at most this far.
constexpr std::size_t kMatrixHeadBytes = 4096;

// A tag of a data element inside a matrix, read from p, which holds `held` bytes of the
// matrix: type, size, where its data begin, where the next element begins (8-byte
// aligned). False when the tag is not in p or its data do not end by `end`.
bool tagIn(const unsigned char* p, std::size_t held, std::size_t at, std::uint64_t end,
           std::uint32_t* type, std::uint64_t* bytes, std::size_t* data, std::size_t* next) {
  if (at > held || held - at < 8) return false;
  std::uint32_t w[2];
  std::memcpy(w, p + at, 8);
  if ((w[0] >> 16) != 0) {  // the small form: up to 4 bytes beside the tag
    *type = w[0] & 0xffff;
    *bytes = w[0] >> 16;
    if (*bytes > 4) return false;
    *data = at + 4;
    *next = at + 8;
    return true;
  }
  *type = w[0];
  *bytes = w[1];
  *data = at + 8;
  if (end - *data < *bytes) return false;
  *next = *data + static_cast<std::size_t>((*bytes + 7) & ~std::uint64_t{7});
  return true;
}

// The variables of the level 5 file fd (size bytes) that the direct read can take, by
// name; nothing when the file is of another level or byte order, holds a compressed
// variable (its name is not known without inflating it) or a matrix whose header
// cannot be followed (the whole reader then says what is wrong).
std::optional<std::map<std::string, StoredVariable>> storedVariables(int fd, std::uint64_t size) {
  if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return std::nullopt;
  unsigned char header[128];
  if (size < 128 || !readFullAt(fd, header, 128, 0)) return std::nullopt;
  if (header[126] != 'I' || header[127] != 'M' || (header[124] | header[125] << 8) != 0x0100)
    return std::nullopt;
  std::map<std::string, StoredVariable> vars;
  std::vector<unsigned char> head(kMatrixHeadBytes);
  std::uint64_t at = 128;
  while (at < size) {
    std::uint32_t tag[2];
    if (size - at < 8 || !readFullAt(fd, tag, 8, at)) return std::nullopt;
    if ((tag[0] >> 16) != 0) {  // a small element: no variable
      at += 8;
      continue;
    }
    const std::uint64_t begin = at + 8, bytes = tag[1];
    if (size - begin < bytes || tag[0] == kCompressedElement) return std::nullopt;
    at = begin + bytes;
    if (tag[0] != kMatrixElement) continue;  // not a variable; the reader skips it too
    const std::size_t headSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, head.size()));
    if (!readFullAt(fd, head.data(), headSize, begin)) return std::nullopt;
    std::uint32_t type;
    std::uint64_t n;
    std::size_t data, next = 0;
    StoredVariable v;
    // Array flags, dimensions, name, then the real part's tag.
    if (!tagIn(head.data(), headSize, next, headSize, &type, &n, &data, &next) || n < 8)
      return std::nullopt;
    std::memcpy(&v.flags, head.data() + data, 4);
    if (!tagIn(head.data(), headSize, next, headSize, &type, &n, &data, &next) ||
        type != kInt32Data || n % 4 != 0 || n < 8)
      return std::nullopt;
    for (std::size_t k = 0; k < n; k += 4) {
      std::int32_t d;
      std::memcpy(&d, head.data() + data + k, 4);
      if (d < 0) return std::nullopt;
      v.dims.push_back(static_cast<std::size_t>(d));
    }
    if (!tagIn(head.data(), headSize, next, headSize, &type, &n, &data, &next)) return std::nullopt;
    const std::string name(reinterpret_cast<const char*>(head.data() + data), n);
    if (name.find('\0') != std::string::npos) return std::nullopt;
    StoredVariable& stored = vars[name];
    if (++stored.seen > 1) continue;  // the reader's choice among them is not ours to guess
    // The parts' tags: the real one in the head, the imaginary one after its data.
    const unsigned cls = v.flags & 0xff;
    if (cls == kDoubleClass) {
      if (!tagIn(head.data(), headSize, next, bytes, &type, &n, &data, &next)) return std::nullopt;
      v.reType = type;
      v.reBytes = n;
      v.re = begin + data;
      if ((v.flags & kComplexFlag) != 0) {
        const std::uint64_t imTag = begin + next;
        if (next > bytes || bytes - next < 8 || !readFullAt(fd, tag, 8, imTag)) return std::nullopt;
        if ((tag[0] >> 16) != 0 || tag[1] > bytes - next - 8) return std::nullopt;
        v.imType = tag[0];
        v.imBytes = tag[1];
        v.im = imTag + 8;
      }
    }
    v.seen = stored.seen;
    stored = std::move(v);
  }
  return vars;
}

// The shape of a stored full real or complex double array as the reader gives it
// (trailing dimensions of length 1 dropped, at most three), when its data can be read
// where they are; nothing otherwise.
std::optional<MatArray> directShape(const StoredVariable& v) {
  if (v.seen != 1 || (v.flags & 0xff) != kDoubleClass || (v.flags & kLogicalFlag) != 0)
    return std::nullopt;
  std::size_t rank = v.dims.size();
  while (rank > 2 && v.dims[rank - 1] == 1) --rank;
  if (rank > 3) return std::nullopt;
  MatArray a;
  a.rows = v.dims[0];
  a.cols = v.dims[1];
  a.depth = rank == 3 ? v.dims[2] : 1;
  a.complex = (v.flags & kComplexFlag) != 0;
  const std::size_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double) / 2;
  if (a.cols != 0 && a.depth != 0 && a.rows > limit / a.cols / a.depth) return std::nullopt;
  const std::uint64_t bytes = static_cast<std::uint64_t>(a.rows * a.cols * a.depth) * 8;
  if (bytes == 0) return a;
  if (v.reType != kDoubleData || v.reBytes < bytes) return std::nullopt;
  if (a.complex && (v.imType != kDoubleData || v.imBytes < bytes)) return std::nullopt;
  return a;
}

bool sameFile(int fd, const std::string& path) {
  struct stat a {};
  struct stat b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino && a.st_size == b.st_size;
}

// The stack left in the file, or nothing when it cannot be read there.
std::optional<SystemStack> directStack(const std::string& path, const MatVariables& vars,
                                       const double* tolOverride) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  SystemStack s;
  s.file = fd;  // closed with s
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto stored = storedVariables(fd, static_cast<std::uint64_t>(st.st_size));
  if (!stored) return std::nullopt;
  MatArrays arrays;
  for (int m = 0; m < 5; ++m) {
    const auto found = stored->find(vars.names[m]);
    if (found == stored->end() || (m == 4 && !vars.hasE)) {
      if (m < 4) return std::nullopt;  // the reader says it is missing
      continue;
    }
    const auto shape = directShape(found->second);
    if (!shape) return std::nullopt;
    arrays.matrices[m] = *shape;
    s.parts[m][0] = found->second.re;
    s.parts[m][1] = found->second.im;
  }
  double tol = 0.0;
  if (const auto t = stored->find("tol"); t != stored->end()) {
    const auto shape = directShape(t->second);
    if (!shape || shape->complex || shape->rows * shape->cols * shape->depth != 1 ||
        !readFullAt(fd, &tol, sizeof tol, t->second.re))
      return std::nullopt;
  }
  arrays.tol = tolOverride ? *tolOverride : tol;
  // The structure as the whole reader checks it first, on the file the data are read from.
  checkMatFileStructure(path, vars.memoryBudget);
  if (!sameFile(fd, path)) return std::nullopt;
  SystemStack shaped = makeSystemStack(std::move(arrays), vars);
  shaped.file = s.file;
  s.file = -1;
  std::memcpy(shaped.parts, s.parts, sizeof s.parts);
  return shaped;
}

std::string shapeOf(const MatArray& a) {
  std::string s = std::to_string(a.rows) + "x" + std::to_string(a.cols);
  if (a.depth != 1) s += "x" + std::to_string(a.depth);
  return s;
}

// System k of a stack left in its file, each matrix's parts filled by
// fill(m, part, to, doubles) (part 0 the real part, 1 the imaginary one), which is false
// when it cannot give them.
template <class Fill>
SystemArrays storedSystem(const SystemStack& stack, std::size_t k, Fill fill) {
  SystemArrays s;
  host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d, &s.e};
  for (int m = 0; m < 5; ++m) {
    const MatArray& a = stack.arrays.matrices[m];
    const std::size_t size = a.rows * a.cols;
    const auto rows = static_cast<haSize>(a.rows), cols = static_cast<haSize>(a.cols);
    host::ArrayPtr x =
        a.complex ? host::complexMatrix(rows, cols, {}, {}) : host::realMatrix(rows, cols);
    if (size != 0 &&
        (!fill(m, 0, x->realPart, size) || (a.complex && !fill(m, 1, x->imagPart, size))))
      throw InputError("the MAT-file no longer holds system " + std::to_string(k + 1) +
                       " (it changed while the batch read it)");
    *matrices[m] = std::move(x);
  }
  s.tol = host::scalar(stack.arrays.tol);
  fillImpliedShapes(&s);
  return s;
}

// Where system k's slice of matrix a begins in its part, in doubles (a matrix without a
// third dimension has one slice, every system's).
std::uint64_t sliceAt(const MatArray& a, std::size_t k) {
  return a.depth == 1 ? 0 : static_cast<std::uint64_t>(k) * a.rows * a.cols;
}

}  // namespace

SystemStack::SystemStack(SystemStack&& other) noexcept { *this = std::move(other); }

SystemStack& SystemStack::operator=(SystemStack&& other) noexcept {
  if (this != &other) {
    if (file >= 0) ::close(file);
    arrays = std::move(other.arrays);
    count = other.count;
    file = other.file;
    other.file = -1;
    std::memcpy(parts, other.parts, sizeof parts);
  }
  return *this;
}

SystemStack::~SystemStack() {
  if (file >= 0) ::close(file);
}

SystemArrays SystemStack::system(std::size_t k) const {
  if (file < 0) {
    SystemArrays s;
    host::ArrayPtr* const matrices[] = {&s.a, &s.b, &s.c, &s.d, &s.e};
    for (int m = 0; m < 5; ++m) *matrices[m] = matArraySlice(arrays.matrices[m], k);
    s.tol = host::scalar(arrays.tol);
    fillImpliedShapes(&s);
    return s;
  }
  return storedSystem(*this, k, [&](int m, int part, double* to, std::size_t size) {
    return readFullAt(file, to, size * sizeof(double),
                      parts[m][part] + sliceAt(arrays.matrices[m], k) * sizeof(double));
  });
}

std::size_t SystemStack::systemBytes() const {
  std::size_t bytes = 0;
  for (const MatArray& a : arrays.matrices)
    bytes += a.rows * a.cols * (a.complex ? 2 : 1) * sizeof(double);
  return bytes;
}

StackReader::StackReader(const SystemStack& stack, std::size_t maxBytes)
    : stack_(stack), maxBytes_(maxBytes) {}

SystemArrays StackReader::system(std::size_t k, std::size_t end) {
  // A system larger than a window is read into its own arrays alone, not copied twice.
  const std::size_t each = std::max<std::size_t>(stack_.systemBytes(), 1);
  if (stack_.file < 0 || each > maxBytes_) return stack_.system(k);
  if (k < first_ || k - first_ >= count_) {
    // The next window: systems k, k + 1, ... up to the run's end, the stack's end or
    // the window's size in bytes; each stored part's slices with one read.
    count_ = 0;
    const std::size_t count = std::min(
        {end > k ? end - k : 1, stack_.count - std::min(k, stack_.count), maxBytes_ / each});
    // count systems' slices at most (a matrix of depth 1 is read once).
    const std::size_t most = count * (each / sizeof(double));
    if (data_.size() < most) data_.resize(most);
    std::size_t total = 0;
    bool whole = count > 0;
    for (int m = 0; m < 5 && whole; ++m) {
      const MatArray& a = stack_.arrays.matrices[m];
      const std::size_t doubles = a.rows * a.cols * (a.depth == 1 ? 1 : count);
      for (int part = 0; part < (a.complex ? 2 : 1) && whole; ++part) {
        begins_[m][part] = total;
        if (doubles != 0)
          whole = readFullAt(stack_.file, data_.data() + total, doubles * sizeof(double),
                             stack_.parts[m][part] + sliceAt(a, k) * sizeof(double));
        total += doubles;
      }
    }
    if (!whole) return stack_.system(k);
    first_ = k;
    count_ = count;
  }
  return storedSystem(stack_, k, [&](int m, int part, double* to, std::size_t size) {
    const MatArray& a = stack_.arrays.matrices[m];
    std::memcpy(to, data_.data() + begins_[m][part] + sliceAt(a, k - first_),
                size * sizeof(double));
    return true;
  });
}

namespace {

// The number of systems of stacks of these shapes (entries are not looked at); throws
// InputError naming the variables that do not fit.
std::size_t stackCount(const MatArray (&m)[5], const MatVariables& vars) {
  auto named = [&](int k) { return "variable \"" + vars.names[k] + "\" (" + shapeOf(m[k]) + ")"; };

  // The depth: that of the first variable with one other than 1.
  int deep = -1;
  for (int k = 0; k < 5; ++k) {
    if (m[k].depth == 1) continue;
    if (deep < 0) {
      deep = k;
    } else if (m[k].depth != m[deep].depth) {
      throw InputError("the stacks hold different numbers of systems: " + named(deep) + " " +
                       std::to_string(m[deep].depth) + ", " + named(k) + " " +
                       std::to_string(m[k].depth));
    }
  }

  const std::size_t n = m[0].rows, inputs = m[1].cols, outputs = m[2].rows;
  const MatArray &d = m[3], &e = m[4];
  std::string misfit;
  if (m[0].cols != n)
    misfit = named(0) + " is not square";
  else if (m[1].rows != n)
    misfit = named(1) + " needs " + std::to_string(n) + " rows, as " + named(0);
  else if (m[2].cols != n)
    misfit = named(2) + " needs " + std::to_string(n) + " columns, as " + named(0);
  else if ((d.rows != outputs || d.cols != inputs) && d.rows * d.cols > 1)
    misfit = named(3) + " needs " + std::to_string(outputs) + " rows and " +
             std::to_string(inputs) + " columns, as " + named(2) + " and " + named(1);
  else if (e.rows != 0 && e.cols != 0 && (e.rows != n || e.cols != n))
    misfit = named(4) + " needs to be " + std::to_string(n) + "x" + std::to_string(n) + ", as " +
             named(0);
  if (!misfit.empty()) throw InputError("the stacks' matrices do not fit: " + misfit);
  return deep < 0 ? 1 : m[deep].depth;
}

}  // namespace

SystemStack makeSystemStack(MatArrays arrays, const MatVariables& vars) {
  SystemStack s;
  s.count = stackCount(arrays.matrices, vars);
  s.arrays = std::move(arrays);
  return s;
}

SystemStack openMatStack(const std::string& path, const MatVariables& vars,
                         const double* tolOverride) {
  if (std::optional<SystemStack> direct = directStack(path, vars, tolOverride))
    return std::move(*direct);
  // The shapes the headers declare are checked before anything is read.
  const auto fit = [&vars](const MatArrays& shapes) { stackCount(shapes.matrices, vars); };
  return makeSystemStack(readMatStack(path, vars, tolOverride, fit), vars);
}

}  // namespace pelzar
