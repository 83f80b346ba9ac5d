#include "mat73_classes.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "file_io.h"
#include "mat_file_check.h"
#include "system_reader.h"

namespace pelzar {
namespace {

// HDF5's C interface as far as it is used here (the 1.10 ABI: hid_t is 64 bits).
using hid_t = std::int64_t;
using herr_t = int;
using htri_t = int;
using hsize_t = unsigned long long;
constexpr hid_t kDefault = 0;  // H5P_DEFAULT, H5S_ALL
constexpr int kIntegerClass = 0, kStringClass = 3, kCompoundClass = 6;
constexpr int kGroupId = 2;  // H5I_GROUP

struct AttributeInfo;  // H5A_info_t, not looked into
using AttributeVisitor = herr_t (*)(hid_t, const char*, const AttributeInfo*, void*);

struct Hdf5 {
  herr_t (*open)();
  hid_t (*fopen)(const char*, unsigned, hid_t);
  herr_t (*fclose)(hid_t);
  htri_t (*lexists)(hid_t, const char*, hid_t);
  hid_t (*oopen)(hid_t, const char*, hid_t);
  herr_t (*oclose)(hid_t);
  herr_t (*aiterate)(hid_t, int, int, hsize_t*, AttributeVisitor, void*);
  hid_t (*aopen)(hid_t, const char*, hid_t);
  herr_t (*aclose)(hid_t);
  hid_t (*agetType)(hid_t);
  herr_t (*aread)(hid_t, hid_t, void*);
  int (*tgetClass)(hid_t);
  std::size_t (*tgetSize)(hid_t);
  htri_t (*tisVariableStr)(hid_t);
  hid_t (*tcreate)(int, std::size_t);
  herr_t (*tinsert)(hid_t, const char*, std::size_t, hid_t);
  herr_t (*tclose)(hid_t);
  hid_t (*dgetSpace)(hid_t);
  hid_t (*dgetType)(hid_t);
  herr_t (*dread)(hid_t, hid_t, hid_t, hid_t, hid_t, void*);
  int (*sgetNdims)(hid_t);
  int (*sgetDims)(hid_t, hsize_t*, hsize_t*);
  herr_t (*sclose)(hid_t);
  herr_t (*freeMemory)(void*);
  int (*iGetType)(hid_t);
  long long (*sgetNpoints)(hid_t);
  hid_t* nativeDouble;
  hid_t* nativeInt64;
  bool ok = false;
};

template <class F>
bool find(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

const Hdf5& hdf5(void* library) {
  static const Hdf5 h = [library] {
    Hdf5 h{};
    h.ok = find(library, "H5open", &h.open) && find(library, "H5Fopen", &h.fopen) &&
           find(library, "H5Fclose", &h.fclose) && find(library, "H5Lexists", &h.lexists) &&
           find(library, "H5Oopen", &h.oopen) && find(library, "H5Oclose", &h.oclose) &&
           find(library, "H5Aiterate2", &h.aiterate) && find(library, "H5Aopen", &h.aopen) &&
           find(library, "H5Aclose", &h.aclose) && find(library, "H5Aget_type", &h.agetType) &&
           find(library, "H5Aread", &h.aread) && find(library, "H5Tget_class", &h.tgetClass) &&
           find(library, "H5Tget_size", &h.tgetSize) &&
           find(library, "H5Tis_variable_str", &h.tisVariableStr) &&
           find(library, "H5Tcreate", &h.tcreate) && find(library, "H5Tinsert", &h.tinsert) &&
           find(library, "H5Tclose", &h.tclose) && find(library, "H5Dget_space", &h.dgetSpace) &&
           find(library, "H5Dget_type", &h.dgetType) && find(library, "H5Dread", &h.dread) &&
           find(library, "H5Sget_simple_extent_ndims", &h.sgetNdims) &&
           find(library, "H5Sget_simple_extent_dims", &h.sgetDims) &&
           find(library, "H5Sclose", &h.sclose) && find(library, "H5free_memory", &h.freeMemory) &&
           find(library, "H5Iget_type", &h.iGetType) &&
           find(library, "H5Sget_simple_extent_npoints", &h.sgetNpoints) &&
           find(library, "H5T_NATIVE_DOUBLE_g", &h.nativeDouble) &&
           find(library, "H5T_NATIVE_INT64_g", &h.nativeInt64);
    if (h.ok) h.ok = h.open() >= 0;  // sets the global type ids
    return h;
  }();
  return h;
}

// An HDF5 identifier closed with its function when it goes.
struct Id {
  hid_t id;
  herr_t (*close)(hid_t);
  ~Id() {
    if (id >= 0) close(id);
  }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
};

std::uint64_t littleEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// False when a global heap collection of the file (where HDF5 keeps variable-length
// strings) is damaged so that HDF5 1.10.8 would not come out of loading it: an object
// whose size does not take the walk forward (a zeroed stretch reads as a free-space
// object of size 0, and its loop stays there) or takes it past the collection. Each
// collection begins "GCOL", version 1; its objects follow a 16-byte header, each with
// an index (2 bytes), a reference count (2), 4 reserved bytes and its size (of the
// superblock's size of lengths), its data padded to 8 bytes; index 0 is the free space,
// its size counting its header.
bool globalHeapsLoad(const std::string& path) {
  std::string why;
  const int fd = openToRead(path, &why);
  if (fd < 0) return false;
  struct stat st {};
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const auto* file = static_cast<const unsigned char*>(map);
  const auto size = static_cast<std::size_t>(st.st_size);
  struct Unmap {
    void* p;
    std::size_t n;
    ~Unmap() { ::munmap(p, n); }
  } unmap{map, size};
  // The superblock, at 0, 512, 1024, ...: its size of lengths.
  static const unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  int lengths = 0;
  for (std::size_t at = 0; at + 16 <= size && lengths == 0; at = at ? 2 * at : 512) {
    if (std::memcmp(file + at, signature, 8) != 0) continue;
    const unsigned version = file[at + 8];
    lengths = version <= 1 ? file[at + 14] : file[at + 10];
    if (lengths == 0) return false;
  }
  if (lengths != 2 && lengths != 4 && lengths != 8) return false;
  const std::size_t header = 8 + lengths, objectHeader = 8 + lengths;
  for (std::size_t at = 0; at + header <= size; ++at) {
    const void* found = ::memmem(file + at, size - at, "GCOL\x01", 5);
    if (!found) break;
    at = static_cast<const unsigned char*>(found) - file;
    if (at + header > size) break;
    const std::uint64_t stated = littleEndian(file + at + 8, lengths);
    const std::size_t end = at + static_cast<std::size_t>(std::min<std::uint64_t>(stated, size - at));
    for (std::size_t p = at + header; p < end;) {
      if (p + objectHeader > end) break;  // too small for an object: free space
      const std::uint64_t index = littleEndian(file + p, 2);
      const std::uint64_t objectSize = littleEndian(file + p + 8, lengths);
      const std::uint64_t need =
          index > 0 ? objectHeader + ((objectSize + 7) & ~std::uint64_t{7}) : objectSize;
      if (need == 0 || objectSize > end - p || need > end - p) return false;
      p += static_cast<std::size_t>(need);
    }
    at = std::max(at, end - 1);  // the next collection after this one
  }
  return true;
}

// The attribute's string, read in its own form; trailing NULs and spaces removed. A
// variable-length string is read only from a file whose global heaps HDF5 can load.
bool readString(const Hdf5& h, hid_t attribute, const std::string& path, std::string* out) {
  const Id type{h.agetType(attribute), h.tclose};
  if (type.id < 0 || h.tgetClass(type.id) != kStringClass) return false;
  if (h.tisVariableStr(type.id) > 0) {
    if (!globalHeapsLoad(path)) return false;
    // Read in its own type (ASCII or UTF-8): one pointer to the text.
    char* text = nullptr;
    if (h.aread(attribute, type.id, &text) < 0 || !text) return false;
    *out = text;
    h.freeMemory(text);
  } else {
    const std::size_t size = h.tgetSize(type.id);
    if (size == 0 || size > 4096) return false;
    std::string bytes(size, '\0');
    if (h.aread(attribute, type.id, &bytes[0]) < 0) return false;
    *out = bytes;
  }
  const std::size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  while (!out->empty() && out->back() == ' ') out->pop_back();
  return true;
}

struct Attributes {
  const Hdf5* h;
  const std::string* path;
  std::string cls;
  bool hasClass = false;
  bool empty = false;
  bool sparse = false;  // a sparse matrix: a group of data, ir and jc
  std::int64_t sparseRows = -1;  // negative when it cannot be read
};

bool endsWith(const char* name, const char* suffix) {
  const std::size_t n = std::strlen(name), s = std::strlen(suffix);
  return n >= s && std::strcmp(name + n - s, suffix) == 0;
}

// The class, empty-marker and sparse attributes, by the end of their names (the format's
// own prefix is the same for all).
herr_t visit(hid_t object, const char* name, const AttributeInfo*, void* data) {
  auto* a = static_cast<Attributes*>(data);
  const bool isClass = endsWith(name, "_class"), isEmpty = endsWith(name, "_empty");
  const bool isSparse = endsWith(name, "_sparse");
  if (!isClass && !isEmpty && !isSparse) return 0;
  const Id attribute{a->h->aopen(object, name, kDefault), a->h->aclose};
  if (attribute.id < 0) return 0;
  if (isClass) {
    a->hasClass = readString(*a->h, attribute.id, *a->path, &a->cls);
  } else if (isSparse) {
    // The number of rows, an integer of any size (HDF5 converts it).
    a->sparse = true;
    std::int64_t rows = -1;
    const Id type{a->h->agetType(attribute.id), a->h->tclose};
    if (type.id >= 0 && a->h->tgetClass(type.id) == kIntegerClass &&
        a->h->aread(attribute.id, *a->h->nativeInt64, &rows) >= 0)
      a->sparseRows = rows;
  } else {
    unsigned char flag = 0;
    const Id type{a->h->agetType(attribute.id), a->h->tclose};
    // An integer flag of one byte or more: nonzero marks the variable empty.
    std::vector<unsigned char> bytes(type.id >= 0 ? a->h->tgetSize(type.id) : 0);
    if (!bytes.empty() && bytes.size() <= 8 &&
        a->h->aread(attribute.id, type.id, bytes.data()) >= 0)
      for (unsigned char b : bytes) flag |= b;
    a->empty = flag != 0;
  }
  return 0;
}

// The open file and object of a variable, and its attributes.
struct Variable {
  const Hdf5& h;
  Id file;
  Id object;
  Attributes attributes;
};

std::unique_ptr<Variable> openVariable(void* library, const std::string& path,
                                       const std::string& name) {
  const Hdf5& h = hdf5(library);
  if (!h.ok || name.empty() || name.find('/') != std::string::npos) return nullptr;
  // With the library's default access: the reader library has the file open too, and
  // HDF5 refuses a second open whose close degree differs (a strong close, which would
  // close what is left open with the file, cannot be had; every identifier here is
  // closed by its holder).
  auto v = std::unique_ptr<Variable>(
      new Variable{h,
                   {h.fopen(path.c_str(), 0 /* read only */, kDefault), h.fclose},
                   {-1, h.oclose},
                   {&h, &path, "", false, false, false, -1}});
  if (v->file.id < 0 || h.lexists(v->file.id, name.c_str(), kDefault) <= 0) return nullptr;
  v->object.id = h.oopen(v->file.id, name.c_str(), kDefault);
  if (v->object.id < 0) return nullptr;
  hsize_t index = 0;
  h.aiterate(v->object.id, 0 /* by name */, 0 /* increasing */, &index, visit, &v->attributes);
  return v;
}

// True when the dataset holds pairs (real, imaginary): a compound type.
bool isComplex(const Hdf5& h, hid_t dataset) {
  const Id type{h.dgetType(dataset), h.tclose};
  return type.id >= 0 && h.tgetClass(type.id) == kCompoundClass;
}

// Refuses a matrix whose doubles (with the imaginary part) would take more than budget.
void checkBudget(const std::string& who, const Level73Matrix& m, std::size_t budget) {
  const double bytes =
      static_cast<double>(m.rows) * static_cast<double>(m.cols) * 8.0 * (m.complex ? 2 : 1);
  if (bytes > static_cast<double>(budget))
    throw InputError(who + " would take " + describeBytes(bytes) + " as doubles, more than the " +
                     describeBytes(static_cast<double>(budget)) +
                     " allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
}

// The count numbers of a dataset as doubles, converted by HDF5 from the type stored (the
// real and imaginary parts apart when complex).
bool readDoubles(const Hdf5& h, hid_t dataset, bool complex, std::size_t count,
                 std::vector<double>* re, std::vector<double>* im) {
  if (!complex) {
    re->resize(count);
    return h.dread(dataset, *h.nativeDouble, kDefault, kDefault, kDefault, re->data()) >= 0;
  }
  const Id pair{h.tcreate(kCompoundClass, 2 * sizeof(double)), h.tclose};
  std::vector<double> both(2 * count);
  if (pair.id < 0 || h.tinsert(pair.id, "real", 0, *h.nativeDouble) < 0 ||
      h.tinsert(pair.id, "imag", sizeof(double), *h.nativeDouble) < 0 ||
      h.dread(dataset, pair.id, kDefault, kDefault, kDefault, both.data()) < 0)
    return false;
  re->resize(count);
  im->resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    (*re)[k] = both[2 * k];
    (*im)[k] = both[2 * k + 1];
  }
  return true;
}

// The number of elements of member `name` of a sparse matrix's group (at most `most`;
// integers when `integers` is set), opened into *member; 0 when the group has no such
// member. Throws `bad` when it cannot be read, holds more or holds no integers.
std::size_t openMember(const Hdf5& h, hid_t group, const char* name, std::size_t most,
                       bool integers, const std::string& bad, Id* member) {
  if (h.lexists(group, name, kDefault) <= 0) return 0;
  member->id = h.oopen(group, name, kDefault);
  const Id space{member->id >= 0 ? h.dgetSpace(member->id) : -1, h.sclose};
  const long long count = space.id >= 0 ? h.sgetNpoints(space.id) : -1;
  if (count < 0 || static_cast<unsigned long long>(count) > most) throw InputError(bad);
  if (integers) {
    const Id type{h.dgetType(member->id), h.tclose};
    if (type.id < 0 || h.tgetClass(type.id) != kIntegerClass) throw InputError(bad);
  }
  return static_cast<std::size_t>(count);
}

// The integers of an index member, refused when one is negative.
std::vector<std::int64_t> readIndices(const Hdf5& h, const Id& member, std::size_t count,
                                      const std::string& bad) {
  std::vector<std::int64_t> v(count);
  if (count != 0 && h.dread(member.id, *h.nativeInt64, kDefault, kDefault, kDefault, v.data()) < 0)
    throw InputError(bad);
  for (std::int64_t x : v)
    if (x < 0) throw InputError(bad);
  return v;
}

// A sparse matrix (a group: the nonzeros in data, their rows in ir, where each column's
// begin in jc), its entries in range checked, as a dense matrix.
Level73Matrix readSparse(const Variable& v, const std::string& who, std::size_t budget) {
  const Hdf5& h = v.h;
  const hid_t group = v.object.id;
  const std::string bad = who + " holds malformed sparse data";
  if (h.iGetType(group) != kGroupId) throw InputError(bad);
  Level73Matrix m;
  const std::size_t most = budget / sizeof(double);  // of any member
  Id jc{-1, h.oclose}, ir{-1, h.oclose}, data{-1, h.oclose};
  const std::size_t columnEnds = openMember(h, group, "jc", most, true, bad, &jc);
  const std::int64_t rowCount = v.attributes.sparseRows;
  if (columnEnds == 0 || rowCount < 0 ||
      static_cast<std::uint64_t>(rowCount) > std::numeric_limits<std::size_t>::max() / 16)
    throw InputError(bad);
  m.rows = static_cast<std::size_t>(rowCount);
  m.cols = columnEnds - 1;
  const std::size_t rowIndices = openMember(h, group, "ir", most, true, bad, &ir);
  const std::size_t values = openMember(h, group, "data", most / 2, false, bad, &data);
  m.complex = values != 0 && isComplex(h, data.id);
  checkBudget(who, m, budget);
  const std::vector<std::int64_t> starts = readIndices(h, jc, columnEnds, bad);
  const std::vector<std::int64_t> rows = readIndices(h, ir, rowIndices, bad);
  std::vector<double> re, im;
  if (values != 0 && !readDoubles(h, data.id, m.complex, values, &re, &im)) throw InputError(bad);
  m.re.assign(m.rows * m.cols, 0.0);
  if (m.complex) m.im.assign(m.rows * m.cols, 0.0);
  for (std::size_t j = 0; j < m.cols; ++j) {
    const auto begin = static_cast<std::size_t>(starts[j]);
    const auto end = static_cast<std::size_t>(starts[j + 1]);
    if (begin > end || end > rowIndices || end > values) throw InputError(bad);
    for (std::size_t k = begin; k < end; ++k) {
      if (static_cast<std::size_t>(rows[k]) >= m.rows) throw InputError(bad);
      const std::size_t at = static_cast<std::size_t>(rows[k]) + j * m.rows;
      m.re[at] = re[k];
      if (m.complex) m.im[at] = im[k];
    }
  }
  return m;
}

}  // namespace

bool isNumericClass(const std::string& cls) {
  static const char* const numeric[] = {"double", "single", "int8",  "uint8",  "int16",  "uint16",
                                        "int32",  "uint32", "int64", "uint64", "logical"};
  for (const char* c : numeric)
    if (cls == c) return true;
  return false;
}

bool level73Class(void* library, const std::string& path, const std::string& name,
                  std::string* cls) {
  const std::unique_ptr<Variable> v = openVariable(library, path, name);
  if (!v) return false;
  *cls = v->attributes.hasClass ? v->attributes.cls : "";
  return true;
}

Level73Matrix level73Dense(void* library, const std::string& path, const std::string& name,
                           std::size_t budget) {
  const std::string who = "variable \"" + name + "\"";
  const std::unique_ptr<Variable> v = openVariable(library, path, name);
  if (!v) throw InputError(who + " cannot be read");
  if (v->attributes.sparse) return readSparse(*v, who, budget);
  Level73Matrix m;
  if (v->attributes.empty) return m;  // [] (its data holds the dimensions)
  const Hdf5& h = v->h;
  const hid_t dataset = v->object.id;
  if (h.iGetType(dataset) == kGroupId) throw InputError(who + " cannot be read");
  const Id space{h.dgetSpace(dataset), h.sclose};
  const int rank = space.id >= 0 ? h.sgetNdims(space.id) : -1;
  if (rank < 0 || rank > 32) throw InputError(who + " cannot be read");
  hsize_t dims[32] = {};
  h.sgetDims(space.id, dims, nullptr);
  // HDF5 lists the dimensions slowest first: the matrix's columns, then its rows.
  int kept = rank;
  while (kept > 2 && dims[rank - kept] == 1) --kept;
  if (kept > 2)
    throw InputError(who + " has " + std::to_string(kept) + " dimensions; a matrix has two");
  m.rows = rank >= 1 ? dims[rank - 1] : 1;
  m.cols = rank >= 2 ? dims[rank - 2] : 1;
  m.complex = isComplex(h, dataset);
  checkBudget(who, m, budget);
  const std::size_t count = m.rows * m.cols;
  if (count != 0 && !readDoubles(h, dataset, m.complex, count, &m.re, &m.im))
    throw InputError(who + " cannot be read");
  return m;
}

}  // namespace pelzar
