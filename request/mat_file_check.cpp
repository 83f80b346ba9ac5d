#include "mat_file_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "system_reader.h"

namespace pelzar {

bool parseMemorySize(const std::string& text, std::size_t* bytes) {
  std::size_t k = 0, value = 0;
  if (text.empty()) return false;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    const auto digit = static_cast<std::size_t>(text[k] - '0');
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (k == 0) return false;
  int shift = 0;
  if (k + 1 == text.size()) {
    switch (text[k] | 0x20) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      case 't':
        shift = 40;
        break;
      default:
        return false;
    }
  } else if (k != text.size()) {
    return false;
  }
  if (value > (std::numeric_limits<std::size_t>::max() >> shift)) return false;
  *bytes = value << shift;
  return true;
}

std::string describeBytes(double bytes) {
  static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  int u = 0;
  while (bytes >= 1000 && u < 6) {
    bytes /= 1000;
    ++u;
  }
  char buf[64];
  if (u == 0)
    std::snprintf(buf, sizeof buf, "%.0f bytes", bytes);
  else
    std::snprintf(buf, sizeof buf, "%.3g %s", bytes, units[u]);
  return buf;
}

namespace {

// Data types and array classes of level 5.
enum : std::uint32_t {
  miINT8 = 1,
  miUINT8 = 2,
  miINT16 = 3,
  miUINT16 = 4,
  miINT32 = 5,
  miUINT32 = 6,
  miSINGLE = 7,
  miDOUBLE = 9,
  miINT64 = 12,
  miUINT64 = 13,
  miMATRIX = 14,
  miCOMPRESSED = 15,
};
enum : unsigned {
  kCell = 1,
  kStruct = 2,
  kObject = 3,
  kChar = 4,
  kSparse = 5,
  kFirstNumeric = 6,  // double, single, then the integer classes
  kLastNumeric = 15,
  kFunction = 16,
  kOpaque = 17,
};

std::size_t numericSize(std::uint32_t type) {
  switch (type) {
    case miINT8:
    case miUINT8:
      return 1;
    case miINT16:
    case miUINT16:
      return 2;
    case miINT32:
    case miUINT32:
    case miSINGLE:
      return 4;
    case miDOUBLE:
    case miINT64:
    case miUINT64:
      return 8;
    default:
      return 0;
  }
}

std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }

// A count for messages: "3000000".
std::string countText(double count) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", count);
  return buf;
}

// A byte range of the file (or of an inflated variable) read in the file's byte order.
struct Bytes {
  const unsigned char* p = nullptr;
  std::size_t n = 0;
  bool swap = false;
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, p + at, 4);
    return swap ? swap32(v) : v;
  }
};

// "variable \"A\"", or, for a variable whose name cannot be read, where it is.
std::string subject(const std::string& name, const std::string& previous) {
  if (!name.empty()) return "variable \"" + name + "\"";
  return previous.empty() ? std::string("the first variable")
                          : "the variable after \"" + previous + "\"";
}

// One data element: its type and the range of its data inside the enclosing range.
struct Element {
  std::uint32_t type = 0;
  std::size_t data = 0, bytes = 0;  // offsets in the enclosing range
  std::size_t next = 0;             // where the next element begins
  bool small = false;               // type and length in one word, the data beside them
};

// Why a variable is refused, with its name once known.
[[noreturn]] void refuse(const std::string& name, const std::string& why) {
  throw InputError((name.empty() ? std::string("a variable") : "variable \"" + name + "\"") + " " +
                   why);
}

// The element at `at` of r. Elements inside a matrix are padded to 8 bytes; the
// variables at the top level follow each other as their lengths say (a compressed one
// is not padded). False when r ends before the element's tag or data does.
bool elementAt(const Bytes& r, std::size_t at, bool padded, Element* e) {
  if (r.n < at || r.n - at < 4) return false;
  const std::uint32_t first = r.u32(at);
  if ((first >> 16) != 0) {
    // The small form: type and length in one word, at most 4 bytes of data after it.
    e->type = first & 0xffff;
    e->bytes = first >> 16;
    e->small = true;
    e->data = at + 4;
    if (e->bytes > 4 || r.n - at < 8) return false;
    e->next = at + 8;
    return true;
  }
  if (r.n - at < 8) return false;
  e->type = first;
  e->bytes = r.u32(at + 4);
  e->data = at + 8;
  if (r.n - e->data < e->bytes) return false;
  std::size_t end = e->data + e->bytes;
  if (padded) end = std::min(r.n, (end + 7) & ~std::size_t{7});
  e->next = end;
  return true;
}

// Where a matrix element sits, which decides how the reader library takes its header
// apart: a variable at the top level, a cell, or a field of a struct.
enum class Place { kTop, kCell, kField };

// How deep cells and structs may nest (the reader library recurses as deep as they do).
constexpr int kMaxDepth = 32;

// The record the reader library keeps for each cell or field, whatever it holds (its variable
// structure, dimensions and name): counted against the memory budget as the doubles of a matrix
// are.
constexpr double kRecordBytes = 256;

// The structure is walked as the reader library walks it, so that every size it takes
// memory by (a name's length, the dimensions, a count of cells or fields) is bounded by
// bytes that are there before it reads anything. Where
// the library would read a part from another place than the one its length gives (array
// flags longer than 8 bytes, a name that is not stored as int8, a struct field with a
// name of its own, a cell whose length is not a multiple of 8, numbers beyond the
// dimensions' count before an imaginary part), the file is refused.
class Level5Check {
 public:
  explicit Level5Check(std::size_t budget) : budget_(budget) {}

  // The variables of a level 5 file, from the end of its header.
  void run(const Bytes& file) {
    std::size_t at = 128;
    std::string previous;
    while (at < file.n) {
      Element e;
      if (!elementAt(file, at, false, &e)) {
        std::string name = nameOfCut(file, at);
        if (name.empty() && file.n - at > 8 && file.u32(at) == miCOMPRESSED)
          name = inflatedName(Bytes{file.p + at + 8, file.n - at - 8, file.swap});
        throw InputError(subject(name, previous) + " is cut short: the file ends inside it");
      }
      Bytes data{file.p + e.data, e.bytes, file.swap};
      if (e.type == miMATRIX && !e.small) {
        std::string name;
        matrix(data, 0, data.n, &name, Place::kTop, 0, false);
        previous = name;
      } else if (e.type == miCOMPRESSED && !e.small) {
        previous = compressed(data, previous);
      }
      // Other elements at the top level are not variables; the reader library stops
      // at the first of them.
      at = e.next;
    }
  }

 private:
  // The name of the matrix whose tag begins at `at`, when enough of it is there.
  static std::string nameOfCut(const Bytes& r, std::size_t at) {
    Element e;
    if (r.n - at < 8 || r.u32(at) != miMATRIX) return "";
    Bytes rest{r.p + at + 8, r.n - at - 8, r.swap};
    std::size_t k = 0;
    for (int sub = 0; sub < 3; ++sub) {
      if (!elementAt(rest, k, true, &e)) return "";
      if (sub < 2) k = e.next;
    }
    if (e.type != miINT8 && e.type != miUINT8) return "";
    return std::string(reinterpret_cast<const char*>(rest.p + e.data), e.bytes);
  }

  // The doubles the numeric or sparse matrix whose tag begins r would take, from its
  // flags and dimensions; -1 for another class or when they are not all there.
  static double declaredDoubles(const Bytes& r) {
    Element e, flags, dims;
    if (!elementAt(r, 0, false, &e) && (r.n < 8 || r.u32(0) != miMATRIX)) return -1;
    const Bytes m{r.p + 8, r.n - 8, r.swap};
    if (!elementAt(m, 0, true, &flags) || flags.bytes < 8 || !elementAt(m, flags.next, true, &dims))
      return -1;
    const unsigned cls = m.u32(flags.data) & 0xff;
    if (cls != kSparse && (cls < kFirstNumeric || cls > kLastNumeric)) return -1;
    double count = (m.u32(flags.data) & 0x0800) ? 2 : 1;
    for (std::size_t k = 0; k + 4 <= dims.bytes; k += 4)
      count *= static_cast<double>(static_cast<std::int32_t>(m.u32(dims.data + k)));
    return count;
  }

  // The name at the start of a compressed variable, inflated as far as it goes.
  static std::string inflatedName(const Bytes& in) {
    unsigned char out[4096];
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "";
    z.next_in = const_cast<unsigned char*>(in.p);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.n, 1u << 20));
    z.next_out = out;
    z.avail_out = sizeof out;
    inflate(&z, Z_SYNC_FLUSH);
    const std::size_t produced = sizeof out - z.avail_out;
    inflateEnd(&z);
    return nameOfCut(Bytes{out, produced, in.swap}, 0);
  }

  // Inflates a compressed variable completely (an error or an early end of the stream
  // refuses it) and checks the matrix inside. Returns its name.
  std::string compressed(const Bytes& in, const std::string& previous) {
    std::vector<unsigned char> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw InputError("cannot start inflating a compressed variable");
    const std::size_t limit = budget_ + (std::size_t{1} << 20);  // the headers besides
    std::size_t inPos = 0, produced = 0;
    int rc = Z_OK;
    bool tooLarge = false;
    for (;;) {
      if (produced == out.size()) {
        if (out.size() >= limit) {
          tooLarge = true;
          break;
        }
        out.resize(std::min(limit, std::max<std::size_t>(2 * out.size(), 1 << 16)));
      }
      const std::size_t inChunk = std::min<std::size_t>(in.n - inPos, 1u << 30);
      const std::size_t outChunk = std::min<std::size_t>(out.size() - produced, 1u << 30);
      z.next_in = const_cast<unsigned char*>(in.p + inPos);
      z.avail_in = static_cast<uInt>(inChunk);
      z.next_out = out.data() + produced;
      z.avail_out = static_cast<uInt>(outChunk);
      rc = inflate(&z, Z_NO_FLUSH);
      inPos += inChunk - z.avail_in;
      produced += outChunk - z.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) break;
      // All input taken, room left and no end of the stream: it is cut short.
      if (inPos == in.n && z.avail_out > 0) {
        rc = Z_BUF_ERROR;
        break;
      }
    }
    const std::string why = z.msg ? std::string(" (") + z.msg + ")" : std::string();
    inflateEnd(&z);
    Bytes data{out.data(), produced, in.swap};
    std::string name = nameOfCut(data, 0);
    if (name.empty() && rc != Z_STREAM_END) name = inflatedName(in);
    const std::string who = subject(name, previous);
    if (tooLarge) {
      // Its dimensions are in what was inflated: the figure of the matrix, when it is one.
      const double doubles = declaredDoubles(data);
      if (doubles >= 0) withinBudget(doubles, name);
      throw InputError(
          who + " inflates to more than " + describeBytes(static_cast<double>(limit)) +
          ", more than the memory allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
    }
    if (rc != Z_STREAM_END)
      throw InputError(who + " holds compressed data that does not inflate completely" + why);
    Element e;
    if (!elementAt(data, 0, false, &e) || e.type != miMATRIX || e.small)
      throw InputError(who + " holds compressed data that is not one whole matrix");
    matrix(data, e.data, e.data + e.bytes, &name, Place::kTop, 0, true);
    return name;
  }

  // The sub-element of a matrix at *at, which must be there.
  Element sub(const Bytes& m, std::size_t* at, const std::string& name, const char* what) {
    Element e;
    if (!elementAt(m, *at, true, &e))
      refuse(name, std::string("is cut short: its ") + what + " is missing or incomplete");
    *at = e.next;
    return e;
  }

  // A matrix element inside another (a cell, a field): the reader library goes on after
  // it at the end its length gives, unpadded, and takes only the long form for one.
  Element nested(const Bytes& m, std::size_t* at, const std::string& me, const char* what,
                 const char* one) {
    const Element e = sub(m, at, me, what);
    if (e.type != miMATRIX || e.small)
      refuse(me, std::string("holds a ") + one + " that is not an array");
    if (e.bytes % 8 != 0)
      refuse(me, std::string("holds a ") + one + " whose length (" + std::to_string(e.bytes) +
                     " bytes) is not a multiple of 8");
    return e;
  }

  // Numeric data of `count` entries: present, of a numeric type, as many as the
  // dimensions say (the reader library reads that many and takes the next part from
  // where they end). An imaginary part must be stored as its real part is (the reader
  // library takes its type from the real part). Returns the type.
  std::uint32_t numeric(const Bytes& m, std::size_t* at, std::size_t count, const std::string& name,
                        const char* part, std::uint32_t asType = 0) {
    const Element e = sub(m, at, name, part);
    if (asType != 0 && e.type != asType)
      refuse(name, std::string("stores its ") + part + " as type " + std::to_string(e.type) +
                       " and its real part as type " + std::to_string(asType));
    const std::size_t size = numericSize(e.type);
    if (size == 0)
      refuse(name, std::string("stores its ") + part + " as data of type " +
                       std::to_string(e.type) + ", not numbers");
    if (e.bytes / size < count)
      refuse(name, std::string("holds fewer numbers in its ") + part + " (" +
                       std::to_string(e.bytes / size) + ") than its dimensions say (" +
                       std::to_string(count) + ")");
    if (e.bytes != count * size)
      refuse(name, std::string("holds more data in its ") + part + " (" + std::to_string(e.bytes) +
                       " bytes) than its dimensions say (" + std::to_string(count) +
                       " numbers of " + std::to_string(size) + " bytes)");
    return e.type;
  }

  void withinBudget(double doubles, const std::string& name) {
    const double bytes = doubles * 8.0;
    if (bytes > static_cast<double>(budget_))
      refuse(name, "would take " + describeBytes(bytes) + " as doubles, more than the " +
                       describeBytes(static_cast<double>(budget_)) +
                       " allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
  }

  void withinRecords(double records, const char* what, const std::string& name) {
    const double bytes = records * kRecordBytes;
    if (bytes > static_cast<double>(budget_))
      refuse(name, "holds " + countText(records) + " " + what + ", whose records would take " +
                       describeBytes(bytes) + ", more than the " +
                       describeBytes(static_cast<double>(budget_)) +
                       " allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
  }

  // What the reader library takes, in an uncompressed file, for the dimensions and the
  // name of an opaque object (whose parts are not those): a dimensions tag whose data it
  // reads when its type is int32, then a name tag whose data it reads when its type is
  // int8. Both must lie inside the object.
  static void opaqueHeader(const Bytes& m, std::size_t at, const std::string& me) {
    auto need = [&](std::size_t bytes) {
      if (m.n < at || m.n - at < bytes) refuse(me, "has a header that is cut short or malformed");
    };
    need(8);
    if (m.u32(at) == miINT32) {
      const std::size_t rank = m.u32(at + 4) / 4;
      const std::size_t bytes = 8 + 4 * (rank + rank % 2);
      need(bytes);
      at += bytes;
    } else {
      at += 8;
    }
    need(8);
    if (m.u32(at) == miINT8)
      need(8 + ((static_cast<std::size_t>(m.u32(at + 4)) + 7) & ~std::size_t{7}));
  }

  // The matrix in m[begin, end). Its name goes to *name (kept when the matrix is nested
  // and has none of its own). Matrices inside cells, structs and objects are checked the
  // same way; `inflated` says the matrix is inside a compressed
  // variable (the reader library takes some parts apart differently there).
  void matrix(const Bytes& whole, std::size_t begin, std::size_t end, std::string* name,
              Place place, int depth, bool inflated) {
    Bytes m{whole.p + begin, end - begin, whole.swap};
    const bool top = place == Place::kTop;
    const std::string outer = *name;
    if (depth > kMaxDepth)
      refuse(outer,
             "nests cells or structs more than " + std::to_string(kMaxDepth) + " levels deep");
    // An empty placeholder inside a cell or a struct; a variable has its flags at least.
    if (m.n == 0 && (place == Place::kCell || place == Place::kField)) return;
    std::size_t at = 0;
    const Element flags = sub(m, &at, outer, "array flags");
    // The reader library reads the flags and the next tag as six words.
    if (flags.small || flags.bytes != 8 || (flags.type != miUINT32 && flags.type != miINT32))
      refuse(outer, "has malformed array flags");
    const std::uint32_t f = m.u32(flags.data);
    const unsigned cls = f & 0xff;
    const bool complex = (f & 0x0800) != 0;
    const std::uint32_t nzmax = m.u32(flags.data + 4);
    if (cls == kOpaque) {
      // An opaque object: a name, then what its class's own code makes of its bytes; no
      // system reads it (the reader refuses its class). In an uncompressed file the
      // reader library takes it apart as any array.
      if (!inflated) opaqueHeader(m, at, outer);
      Element n;
      if (top && elementAt(m, at, true, &n) && (n.type == miINT8 || n.type == miUINT8))
        *name = std::string(reinterpret_cast<const char*>(m.p + n.data), n.bytes);
      return;
    }
    const Element dims = sub(m, &at, outer, "dimensions");
    if (dims.type != miINT32 || dims.small || dims.bytes % 4 != 0 || dims.bytes < 8)
      refuse(outer, "has malformed dimensions");
    const Element n = sub(m, &at, outer, "name");
    // A name stored in full is read as int8 only; a short one (in its tag) takes 8 bytes
    // whatever its type.
    if ((n.type != miINT8 && n.type != miUINT8) || (!n.small && n.type != miINT8))
      refuse(outer, "has a malformed name");
    if (top || n.bytes > 0) {
      std::string own(reinterpret_cast<const char*>(m.p + n.data), n.bytes);
      *name = top ? own : outer + "." + own;
    }
    const std::string& me = top ? *name : outer;
    // The reader library takes the data of a struct's field from right after an
    // 8-byte name tag.
    if (place == Place::kField && !n.small && n.bytes != 0)
      refuse(me, "is a struct field stored with a name of its own");
    // With 14 to 16 dimensions in a compressed variable the reader library loses its
    // place in the stream.
    if (inflated && dims.bytes >= 56 && dims.bytes <= 64)
      refuse(me, "has " + std::to_string(dims.bytes / 4) +
                     " dimensions, which the reader library cannot read compressed");
    std::size_t count = 1;
    bool overflow = false;
    std::vector<std::size_t> d;
    for (std::size_t k = 0; k < dims.bytes; k += 4) {
      const auto v = static_cast<std::int32_t>(m.u32(dims.data + k));
      if (v < 0) refuse(me, "has a negative dimension");
      d.push_back(static_cast<std::size_t>(v));
      if (v != 0 && count > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(v))
        overflow = true;
      else
        count *= static_cast<std::size_t>(v);
    }
    double declared = 1;
    for (std::size_t v : d) declared *= static_cast<double>(v);
    if (overflow) refuse(me, "has dimensions too large to hold");
    // Whatever its class, the reader library takes memory by the declared count (eight
    // bytes an entry at the least, a pointer for each cell or field): bounded here.
    if (cls != kSparse) withinBudget(declared, me);

    if (cls >= kFirstNumeric && cls <= kLastNumeric) {
      withinBudget(declared * (complex ? 2 : 1), me);
      const std::uint32_t type = numeric(m, &at, count, me, "real part");
      if (complex) numeric(m, &at, count, me, "imaginary part", type);
      return;
    }
    switch (cls) {
      case kSparse:
        sparse(m, at, d, nzmax, complex, declared, me);
        return;
      case kCell:
        withinRecords(declared, "cells", me);
        for (std::size_t k = 0; k < count; ++k) {
          const Element e = nested(m, &at, me, "cells", "cell");
          std::string inner = me;
          matrix(m, e.data, e.data + e.bytes, &inner, Place::kCell, depth + 1, inflated);
        }
        return;
      case kObject:
        sub(m, &at, me, "class name");
        [[fallthrough]];
      case kStruct: {
        // The field name length is read as one word in the tag's own (short) form.
        const Element len = sub(m, &at, me, "field name length");
        if (!len.small || len.bytes != 4 || len.type != miINT32)
          refuse(me, "has a malformed field name length");
        const std::uint32_t width = m.u32(len.data);
        const Element names = sub(m, &at, me, "field names");
        if (names.type != miINT8 || (width == 0 ? names.bytes != 0 : names.bytes % width != 0))
          refuse(me, "has malformed field names");
        const std::size_t fields = width == 0 ? 0 : names.bytes / width;
        if (fields != 0 && count > std::numeric_limits<std::size_t>::max() / fields)
          refuse(me, "has dimensions too large to hold");
        withinRecords(declared * static_cast<double>(fields), "fields", me);
        for (std::size_t k = 0; k < count * fields; ++k) {
          const Element e = nested(m, &at, me, "fields", "field");
          const char* field =
              reinterpret_cast<const char*>(m.p + names.data + (k % fields) * width);
          std::string inner = me + "." + std::string(field, strnlen(field, width));
          matrix(m, e.data, e.data + e.bytes, &inner, Place::kField, depth + 1, inflated);
        }
        return;
      }
      case kChar: {
        // Characters of one, two or four bytes, as many as the dimensions say.
        const Element e = sub(m, &at, me, "characters");
        const std::size_t size = e.type == 16   ? 1
                                 : e.type == 17 ? 2
                                 : e.type == 18 ? 4
                                                : numericSize(e.type);
        if (size == 0 || e.bytes / size < count)
          refuse(me, "holds fewer characters than its dimensions say");
        return;
      }
      case kFunction:
        // No system reads it. Uncompressed at the top level, the reader library reads
        // what it holds as variables of their own, as many as its dimensions say, and
        // does not release them when the handle is freed (a leak on every look-up of a
        // variable of the file): refused there.
        if (!inflated && place == Place::kTop)
          refuse(me,
                 "is a function handle stored uncompressed, whose contents the reader "
                 "library would not release");
        return;
      default:
        // Class 0 is what an empty matrix is read as; with entries declared, or any
        // other class, the variable cannot be told apart from a wrong one.
        if (cls == 0 && declared == 0) return;
        refuse(me, cls == 0 ? "has no class (class 0) but dimensions that are not empty"
                            : "is of unknown class " + std::to_string(cls));
    }
  }

  void sparse(const Bytes& m, std::size_t at, const std::vector<std::size_t>& d,
              std::uint32_t nzmax, bool complex, double declared, const std::string& me) {
    (void)nzmax;  // the reader library allocates by the stored lengths, not by it
    if (d.size() != 2) refuse(me, "is a sparse array of more than two dimensions");
    const std::size_t rows = d[0], cols = d[1];
    withinBudget(declared * (complex ? 2 : 1), me);
    const std::string bad = "holds malformed sparse data: ";
    const Element ir = sub(m, &at, me, "row indices");
    const Element jc = sub(m, &at, me, "column starts");
    const std::size_t irSize = numericSize(ir.type), jcSize = numericSize(jc.type);
    if ((ir.type != miINT32 && ir.type != miUINT32) || (jc.type != miINT32 && jc.type != miUINT32))
      refuse(me, bad + "its indices are not 32-bit integers");
    const std::size_t nir = ir.bytes / irSize;
    if (jc.bytes / jcSize < cols + 1) refuse(me, bad + "fewer column starts than columns + 1");
    const Element pr = sub(m, &at, me, "real part");
    const std::size_t prSize = numericSize(pr.type);
    if (prSize == 0) refuse(me, bad + "its values are not numbers");
    std::size_t ndata = pr.bytes / prSize;
    if (complex) {
      const Element pi = sub(m, &at, me, "imaginary part");
      const std::size_t piSize = numericSize(pi.type);
      if (pi.type != pr.type)
        refuse(me, bad + "its imaginary values are stored unlike its real ones");
      ndata = std::min(ndata, pi.bytes / piSize);
    }
    std::uint32_t last = 0;
    for (std::size_t j = 0; j <= cols; ++j) {
      const std::uint32_t start = m.u32(jc.data + 4 * j);
      if (start < last || (j == 0 && start != 0)) refuse(me, bad + "column starts that decrease");
      last = start;
    }
    if (last > nir || last > ndata)
      refuse(me, bad + "more entries (" + std::to_string(last) + ") than it stores");
    for (std::size_t k = 0; k < last; ++k) {
      const std::uint32_t i = m.u32(ir.data + 4 * k);
      if (ir.type == miINT32 ? static_cast<std::int32_t>(i) < 0 || i >= rows : i >= rows)
        refuse(me, bad + "a row index out of range (" + std::to_string(i) + " of " +
                       std::to_string(rows) + " rows)");
    }
  }

  const std::size_t budget_;
};

// The value of type T whose bytes are at b, in the host's byte order.
template <typename T>
double valueOf(const unsigned char* b) {
  T v;
  std::memcpy(&v, b, sizeof v);
  return static_cast<double>(v);
}

// Entry k of level 4 data stored as MOPT type digit p (double, single, int32, int16,
// uint16, uint8), in the byte order of digit m (0 little-endian, 1 big-endian).
double level4Entry(const unsigned char* data, unsigned p, unsigned m, std::size_t k) {
  static const std::size_t sizes[] = {8, 4, 4, 2, 2, 1};
  unsigned char b[8];
  std::memcpy(b, data + k * sizes[p], sizes[p]);
  const unsigned hostOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 1;
  if (m != hostOrder) std::reverse(b, b + sizes[p]);
  switch (p) {
    case 0:
      return valueOf<double>(b);
    case 1:
      return valueOf<float>(b);
    case 2:
      return valueOf<std::int32_t>(b);
    case 3:
      return valueOf<std::int16_t>(b);
    case 4:
      return valueOf<std::uint16_t>(b);
    default:
      return b[0];
  }
}

// A level 4 sparse matrix is stored as N rows of (row, column, value[, imaginary part]),
// 1-based, the last row holding the matrix's rows and columns. The reader library
// allocates the column starts by that column count and builds them by walking the
// entries in column order, so the count is bounded and the entries checked first.
void checkSparseLevel4(const unsigned char* data, std::size_t stored, std::size_t columns,
                       unsigned p, unsigned m, const std::string& name, std::size_t budget) {
  const std::string bad = "holds malformed sparse data: ";
  if (columns != 3 && columns != 4)
    refuse(name, bad + std::to_string(columns) + " columns, not 3 or 4");
  if (stored == 0) refuse(name, bad + "no row giving its dimensions");
  auto index = [&](std::size_t k, const char* what) {
    const double v = level4Entry(data, p, m, k);
    if (!(v >= 0 && v < 2147483648.0) || v != std::floor(v))
      refuse(name, bad + what + " that is not a count (" + std::to_string(v) + ")");
    return static_cast<std::size_t>(v);
  };
  const std::size_t rows = index(stored - 1, "a row count"),
                    cols = index(2 * stored - 1, "a column count");
  const double bytes =
      static_cast<double>(rows) * static_cast<double>(cols) * 8.0 * (columns == 4 ? 2 : 1);
  if (bytes > static_cast<double>(budget))
    refuse(name, "would take " + describeBytes(bytes) + " as doubles, more than the " +
                     describeBytes(static_cast<double>(budget)) +
                     " allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
  std::size_t lastColumn = 1;
  for (std::size_t k = 0; k + 1 < stored; ++k) {
    const std::size_t i = index(k, "a row index"), j = index(stored + k, "a column index");
    if (i < 1 || i > rows)
      refuse(name, bad + "a row index out of range (" + std::to_string(i) + " of " +
                       std::to_string(rows) + " rows)");
    if (j < 1 || j > cols)
      refuse(name, bad + "a column index out of range (" + std::to_string(j) + " of " +
                       std::to_string(cols) + " columns)");
    if (j < lastColumn) refuse(name, bad + "entries not in column order");
    lastColumn = j;
  }
}

// Level 4: matrices one after another, each a header of five 32-bit words (type as
// MOPT digits, rows, columns, imaginary flag, length of the name), the name, the data.
// Returns false when the bytes do not begin like one.
bool checkLevel4(const Bytes& file, std::size_t budget) {
  std::size_t at = 0;
  std::string previous;
  while (at < file.n) {
    if (file.n - at < 20) {
      if (at == 0) return false;
      throw InputError(subject("", previous) + " is cut short: the file ends inside it");
    }
    std::uint32_t h[5];
    std::memcpy(h, file.p + at, sizeof h);
    if (h[0] > 4052)
      for (auto& v : h) v = swap32(v);
    const unsigned type = h[0];
    const unsigned m = type / 1000, o = type / 100 % 10, p = type / 10 % 10, t = type % 10;
    if (m > 4 || o != 0 || p > 5 || t > 2 || h[3] > 1 || h[4] == 0) {
      if (at == 0) return false;
      throw InputError(subject("", previous) + " has a malformed header");
    }
    const std::size_t rows = h[1], cols = h[2], nameLength = h[4];
    static const std::size_t sizes[] = {8, 4, 4, 2, 2, 1};
    if (file.n - at - 20 < nameLength)
      throw InputError(subject("", previous) + " is cut short: the file ends in its name");
    const char* n = reinterpret_cast<const char*>(file.p + at + 20);
    const std::string name(n, strnlen(n, nameLength));
    const double declared = static_cast<double>(rows) * static_cast<double>(cols) * (h[3] + 1);
    if (t != 2 && declared * 8 > static_cast<double>(budget))
      refuse(name, "would take " + describeBytes(declared * 8) + " as doubles, more than the " +
                       describeBytes(static_cast<double>(budget)) +
                       " allowed (--max-memory or PELZAR_MAX_MEMORY raise it)");
    const double bytes = declared * static_cast<double>(sizes[p]);
    const std::size_t start = at + 20 + nameLength;
    if (bytes > static_cast<double>(file.n - start))
      refuse(name, "is cut short: its data needs " + describeBytes(bytes) + ", the file holds " +
                       describeBytes(static_cast<double>(file.n - start)) + " more");
    if (t == 2 && m <= 1) checkSparseLevel4(file.p + start, rows, cols, p, m, name, budget);
    at = start + static_cast<std::size_t>(bytes);
    previous = name;
  }
  return true;
}

// The file mapped for reading, unmapped when done.
class Mapping {
 public:
  explicit Mapping(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // the reader says why
    struct stat st {};
    opened_ = true;
    regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_ && st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) data_ = static_cast<const unsigned char*>(p);
    }
    ::close(fd);
  }
  ~Mapping() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool opened() const { return opened_; }
  bool regular() const { return regular_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return data_ ? size_ : 0; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool opened_ = false, regular_ = false;
};

}  // namespace

bool looksLikeLevel4(std::string_view bytes) {
  if (bytes.size() < 20) return false;
  std::uint32_t h[5];
  std::memcpy(h, bytes.data(), sizeof h);
  if (h[0] > 4052)
    for (auto& v : h) v = swap32(v);
  const unsigned type = h[0];
  const unsigned m = type / 1000, o = type / 100 % 10, p = type / 10 % 10, t = type % 10;
  if (m > 4 || o != 0 || p > 5 || t > 2 || h[3] > 1 || h[4] == 0 || h[4] > 64) return false;
  return bytes.size() >= 20 + h[4] && bytes[20 + h[4] - 1] == '\0';
}

void checkMatFileStructure(const std::string& path, std::size_t budget) {
  const Mapping file(path);
  if (!file.opened()) return;  // the reader says why
  // Checked here, then read by the reader library: the same bytes only in a regular file.
  if (!file.regular())
    throw InputError("not a regular file (a MAT-file from a pipe is read through -)");
  if (!file.data()) throw InputError("not a MAT-file (level 4, 5 or 7.3): it is empty");
  Bytes bytes{file.data(), file.size(), false};
  if (bytes.n >= 128) {
    const unsigned char* h = bytes.p;
    const bool little = h[126] == 'I' && h[127] == 'M';
    const bool big = h[126] == 'M' && h[127] == 'I';
    const unsigned version = little ? h[124] | h[125] << 8 : h[124] << 8 | h[125];
    if ((little || big) && version == 0x0200) return;  // 7.3: HDF5 checks its own
    if ((little || big) && version == 0x0100) {
      bytes.swap = big;
      Level5Check(budget).run(bytes);
      return;
    }
  }
  // No header of level 5 or 7.3: level 4 or nothing (the reader library would take a
  // name length or a size from whatever bytes it finds there).
  if (!checkLevel4(bytes, budget)) throw InputError("not a MAT-file (level 4, 5 or 7.3)");
}

}  // namespace pelzar
