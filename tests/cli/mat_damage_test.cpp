// Damaged and hostile MAT-files: read whole or refused naming the variable, never a
// system with entries the file did not fill. Files of level 5 are built byte by byte
// here (so each case damages exactly one part), the others written with matio.
#include <gtest/gtest.h>
#include <malloc.h>
#include <matio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mat_reader.h"
#include "system_stack.h"
#include "temp_dir.h"

namespace {

using testing_support::TempDir;

void save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Level 5 built by hand ---------------------------------------------------------

enum : std::uint32_t { kInt8 = 1, kInt32 = 5, kUint32 = 6, kDouble = 9, kMatrix = 14 };
enum : std::uint32_t { kSparseClass = 5, kDoubleClass = 6, kComplexFlag = 0x0800 };

template <class T>
std::string raw(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A data element: its tag, its data, padding to 8 bytes.
std::string element(std::uint32_t type, const std::string& data) {
  std::string e = raw(std::vector<std::uint32_t>{type, static_cast<std::uint32_t>(data.size())});
  e += data;
  e.resize((e.size() + 7) & ~std::size_t{7}, '\0');
  return e;
}

std::string header() {
  std::string h(128, ' ');
  h.replace(0, 20, "MAT-file, test data.");
  std::memset(&h[116], 0, 8);
  h[124] = 0;
  h[125] = 1;
  h[126] = 'I';
  h[127] = 'M';
  return h;
}

// A matrix element: flags (class and the complex flag, nzmax), dimensions, name, then
// the given parts (real and imaginary data, or the sparse indices and values).
std::string matrix(const std::string& name, std::uint32_t flags, std::vector<std::int32_t> dims,
                   const std::vector<std::string>& parts, std::uint32_t nzmax = 0) {
  std::string body = element(kUint32, raw(std::vector<std::uint32_t>{flags, nzmax}));
  body += element(kInt32, raw(dims));
  body += element(kInt8, name);
  for (const std::string& p : parts) body += p;
  return element(kMatrix, body);
}

std::string doubles(const std::vector<double>& v) { return element(kDouble, raw(v)); }

std::string dense(const std::string& name, std::int32_t rows, std::int32_t cols,
                  const std::vector<double>& re) {
  return matrix(name, kDoubleClass, {rows, cols}, {doubles(re)});
}

// A variable compressed as level 5 writers do (one zlib stream, no padding after it).
std::string compressed(const std::string& variable) {
  uLongf size = compressBound(static_cast<uLong>(variable.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
            reinterpret_cast<const Bytef*>(variable.data()), static_cast<uLong>(variable.size()),
            6);
  out.resize(size);
  std::string e = raw(std::vector<std::uint32_t>{15, static_cast<std::uint32_t>(out.size())});
  return e + out;
}

// examples/standard.json: zeros -2 and -4, normal rank 1.
const std::string kA = dense("A", 3, 3, {0, 0, -15, 1, 0, -23, 0, 1, -9});
const std::string kB = dense("B", 3, 1, {0, 0, 1});
const std::string kC = dense("C", 1, 3, {8, 6, 1});
const std::string kD = dense("D", 1, 1, {0});

// The reader's answer for a file: its arrays' bytes, or "refused: " and the message.
std::string outcome(const std::string& path, const pelzar::MatVariables& vars = {}) {
  try {
    pelzar::SystemArrays s = pelzar::readMatFile(path, vars);
    std::string all;
    for (const haArray* a : s.inputs()) {
      const std::size_t n = a->dims[0] * a->dims[1];
      all += std::to_string(a->dims[0]) + "x" + std::to_string(a->dims[1]) + ":";
      all += std::string(reinterpret_cast<const char*>(a->realPart), n * sizeof(double));
      if (a->imagPart)
        all += "i" + std::string(reinterpret_cast<const char*>(a->imagPart), n * sizeof(double));
    }
    return all;
  } catch (const pelzar::InputError& e) {
    return std::string("refused: ") + e.what();
  }
}

bool refused(const std::string& answer) { return answer.rfind("refused: ", 0) == 0; }

struct DamageCase {
  const char* what;
  std::string file;
  const char* message;  // part of the error
  std::size_t budget = pelzar::kDefaultMatBudget;
};

// Each case's file is refused with its message.
template <std::size_t N>
void expectRefused(const TempDir& dir, const DamageCase (&cases)[N]) {
  int n = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("case" + std::to_string(n++) + ".mat");
    save(path, c.file);
    pelzar::MatVariables vars;
    vars.memoryBudget = c.budget;
    const std::string answer = outcome(path, vars);
    ASSERT_TRUE(refused(answer)) << "accepted";
    EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
  }
}

TEST(MatDamage, InconsistentStructuresAreRefusedNamingTheVariable) {
  const std::string abc = header() + kA + kB + kC;
  const std::string sparseA = matrix(
      "A", kSparseClass, {3, 3},
      {element(kInt32, raw(std::vector<std::int32_t>{2, 0, 1, 3})),  // row 3 of 3 rows
       element(kInt32, raw(std::vector<std::int32_t>{0, 1, 2, 4})), doubles({-15, 1, -23, 1})},
      4);
  const DamageCase cases[] = {
      // The 480-byte kind: D declares 2 130 706 433 x 1 and holds one number.
      {"huge D", abc + dense("D", 2130706433, 1, {0}), "variable \"D\" would take 17 GB"},
      {"huge D, budget raised", abc + dense("D", 2130706433, 1, {0}),
       "variable \"D\" holds fewer numbers in its real part (1) than its dimensions say "
       "(2130706433)",
       std::size_t{1} << 40},
      {"fewer numbers", abc + dense("D", 1, 2, {0}), "variable \"D\" holds fewer numbers"},
      {"complex flag, no imaginary part",
       header() + kA + kB + kC + matrix("D", kDoubleClass | kComplexFlag, {1, 1}, {doubles({0})}),
       "variable \"D\" is cut short: its imaginary part is missing"},
      {"imaginary part stored as another type",
       abc + matrix("D", kDoubleClass | kComplexFlag, {1, 1},
                    {doubles({0}), element(kInt8, std::string(1, '\0'))}),
       "variable \"D\" stores its imaginary part as type 1"},
      {"sparse row index out of range", header() + sparseA + kB + kC + kD,
       "variable \"A\" holds malformed sparse data: a row index out of range (3 of 3 rows)"},
      {"sparse with more entries than stored",
       header() +
           matrix("A", kSparseClass, {3, 3},
                  {element(kInt32, raw(std::vector<std::int32_t>{2})),
                   element(kInt32, raw(std::vector<std::int32_t>{0, 1, 2, 3})), doubles({-15})},
                  1) +
           kB + kC + kD,
       "variable \"A\" holds malformed sparse data: more entries (3) than it stores"},
      // Densified, a sparse 20 000 x 20 000 would take 3.2 GB.
      {"sparse beyond the budget",
       header() +
           matrix("A", kSparseClass, {20000, 20000},
                  {element(kInt32, raw(std::vector<std::int32_t>{0})),
                   element(kInt32, raw(std::vector<std::int32_t>(20001, 1))), doubles({1})},
                  1) +
           kB + kC + kD,
       "variable \"A\" would take 3.2 GB as doubles, more than the 1.07 GB allowed"},
      {"class 0 with entries", header() + kA + kB + kC + matrix("D", 0, {1, 1}, {doubles({0})}),
       "variable \"D\" has no class (class 0)"},
      {"unknown class", header() + kA + kB + kC + matrix("D", 42, {1, 1}, {doubles({0})}),
       "variable \"D\" is of unknown class 42"},
      {"compressed, cut", header() + kA + kB + kC + compressed(kD).substr(0, 20),
       "is cut short: the file ends inside it"},
      {"compressed, does not inflate",
       header() + kA + kB + kC +
           [] {
             std::string z = compressed(kD);
             z[z.size() - 6] ^= 0x5a;  // inside the stream's checksum or last block
             return z;
           }(),
       "holds compressed data that does not inflate completely"},
      {"compressed beyond the budget",
       header() + kA + kB + kC + compressed(dense("D", 1000, 1000, std::vector<double>(1000000))),
       "variable \"D\" would take 8 MB as doubles", std::size_t{1} << 22},
      {"compressed bomb",
       header() + kA + kB + kC + compressed(dense("D", 1, 1, {0}) + std::string(1 << 24, '\0')),
       "inflates to more than", std::size_t{1} << 22},
  };
  TempDir dir;
  expectRefused(dir, cases);
  // The undamaged file reads back.
  const std::string good = dir.file("good.mat");
  save(good, abc + compressed(kD));
  const std::string answer = outcome(good);
  EXPECT_FALSE(refused(answer)) << answer;
}

// Every cut of a file, at every byte, is refused: by level, compressed or not, with a
// complex and a sparse matrix and E in it (written with matio, as users' files are).
TEST(MatDamage, EveryCutOfAFileIsRefused) {
  TempDir dir;
  struct Kind {
    mat_ft version;
    matio_compression compression;
  };
  for (Kind k : {Kind{MAT_FT_MAT4, MAT_COMPRESSION_NONE}, Kind{MAT_FT_MAT5, MAT_COMPRESSION_NONE},
                 Kind{MAT_FT_MAT5, MAT_COMPRESSION_ZLIB}}) {
    SCOPED_TRACE(std::to_string(k.version) + "/" + std::to_string(k.compression));
    const std::string path = dir.file("whole.mat");
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, k.version);
    ASSERT_NE(mat, nullptr);
    auto put = [&](const char* name, std::size_t rows, std::size_t cols, std::vector<double> re,
                   std::vector<double> im) {
      std::size_t dims[2] = {rows, cols};
      mat_complex_split_t split{re.data(), im.data()};
      const bool complex = !im.empty() && k.version != MAT_FT_MAT4;
      matvar_t* v = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                                  complex ? static_cast<void*>(&split) : re.data(),
                                  complex ? MAT_F_COMPLEX : 0);
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(Mat_VarWrite(mat, v, k.compression), 0);
      Mat_VarFree(v);
    };
    put("A", 3, 3, {0, 0, -15, 1, 0, -23, 0, 1, -9}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    put("B", 3, 1, {0, 0, 1}, {});
    put("E", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {});
    put("D", 1, 1, {0}, {});
    // C last: D and E may be left out, so a file cut after a whole variable is a system
    // only if what it lost is one of them.
    put("C", 1, 3, {8, 6, 1}, {});
    Mat_Close(mat);
    const std::string whole = load(path);
    const std::string read = outcome(path);
    ASSERT_FALSE(refused(read)) << read;
    std::size_t cuts = 0;
    for (std::size_t size = 0; size < whole.size(); ++size) {
      save(path, whole.substr(0, size));
      const std::string answer = outcome(path);
      EXPECT_TRUE(refused(answer)) << "cut at " << size << " of " << whole.size();
      ++cuts;
    }
    EXPECT_EQ(cuts, whole.size());
  }
}

// Mutated files (bytes flipped, words set, cuts) read twice, with freshly allocated
// memory filled with different bytes each time (glibc's M_PERTURB; AddressSanitizer
// fills it with its own byte): an answer that changes took entries from memory the
// file did not fill.
TEST(MatDamage, MutatedFilesGiveTheSameAnswerWhateverTheHeapHolds) {
  TempDir dir;
  const std::string sparseA = matrix("A", kSparseClass | kComplexFlag, {3, 3},
                                     {element(kInt32, raw(std::vector<std::int32_t>{2, 0, 2, 1})),
                                      element(kInt32, raw(std::vector<std::int32_t>{0, 1, 2, 4})),
                                      doubles({-15, 1, -23, 1}), doubles({0, 1, 0, 0})},
                                     4);
  const std::string bases[] = {
      header() + kA + kB + kC + kD,
      header() + compressed(sparseA) + compressed(kB) + kC + compressed(kD),
      header() + kA + kB +
          matrix("C", kDoubleClass | kComplexFlag, {1, 3},
                 {doubles({8, 6, 1}), doubles({0, 1, 0})}) +
          kD,
  };
  std::mt19937 rng(22);
  const int files = 600;
  int accepted = 0, differ = 0;
  for (int k = 0; k < files; ++k) {
    std::string b = bases[k % 3];
    const std::size_t at = 128 + rng() % (b.size() - 132);
    switch (rng() % 3) {
      case 0:
        b.resize(at);
        break;
      case 1:
        b[at] = static_cast<char>(b[at] ^ (1 << (rng() % 8)));
        break;
      default: {
        const std::uint32_t words[] = {0, 1, 2, 3, 9, 64, 255, 100000, 0x7fffffff};
        std::memcpy(&b[at], &words[rng() % 9], 4);
      }
    }
    const std::string path = dir.file("m.mat");
    save(path, b);
    mallopt(M_PERTURB, 0x55);
    const std::string first = outcome(path);
    mallopt(M_PERTURB, 0xaa);
    const std::string second = outcome(path);
    mallopt(M_PERTURB, 0);
    if (first != second) {
      ++differ;
      ADD_FAILURE() << "mutation " << k << " gives answers that change";
    }
    accepted += !refused(first);
  }
  EXPECT_EQ(differ, 0);
  // Both kinds of answer were seen (flipped entries still make a system).
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, files);
}

// Headers the reader library would take apart otherwise than their lengths say, or
// whose counts it would allocate by: refused before it reads them (each once took it
// to an allocation of gigabytes from a file of a few hundred bytes).
TEST(MatDamage, HeadersTheReaderLibraryWouldMisreadAreRefused) {
  const std::string system = kA + kB + kC + kD;
  auto words = [](std::vector<std::uint32_t> w) { return raw(w); };
  auto smallInt32 = [&](std::uint32_t v) { return words({kInt32 | 4u << 16, v}); };
  const DamageCase cases[] = {
      // The fuzzer's input: an uncompressed opaque object (class 17) whose next tags the
      // library takes as dimensions and as a name of 4 GB.
      {"opaque object",
       header() + element(kMatrix, element(kUint32, words({17, 0})) +
                                       element(kInt32, raw(std::vector<std::int32_t>{3, 3})) +
                                       words({kInt8, 0xff000001u})) +
           system,
       "has a header that is cut short or malformed"},
      {"matrix of zero length", header() + words({kMatrix, 0}) + system,
       "is cut short: its array flags is missing or incomplete"},
      {"array flags of 16 bytes",
       header() + element(kMatrix, element(kUint32, words({kDoubleClass, 0, kInt32, 0xfffffff0u})) +
                                       element(kInt32, raw(std::vector<std::int32_t>{1, 1})) +
                                       element(kInt8, "X") + doubles({1})) +
           system,
       "has malformed array flags"},
      {"struct field with a name of its own",
       header() +
           element(kMatrix, element(kUint32, words({2, 0})) +
                                element(kInt32, raw(std::vector<std::int32_t>{1, 1})) +
                                element(kInt8, "s") + smallInt32(8) +
                                element(kInt8, std::string("f\0\0\0\0\0\0\0", 8)) +
                                dense("named", 1, 1, {1})) +
           system,
       "variable \"s.f\" is a struct field stored with a name of its own"},
      {"field name length in the long form",
       header() + element(kMatrix, element(kUint32, words({2, 0})) +
                                       element(kInt32, raw(std::vector<std::int32_t>{1, 1})) +
                                       element(kInt8, "s") + element(kInt32, words({8})) +
                                       element(kInt8, std::string(8, 'f'))) +
           system,
       "variable \"s\" has a malformed field name length"},
      {"2^23 cells",
       header() + matrix("cells", 1, {1 << 23, 1}, {}) + system,
       "variable \"cells\" holds 8388608 cells, whose records would take 2.15 GB, more than "
       "the 1.07 GB allowed"},
      // The reader library reads an uncompressed function handle's contents as variables
      // and does not release them (a leak the fuzzer found, on every look-up).
      {"function handle",
       header() + element(kMatrix, element(kUint32, words({16, 0})) +
                                       element(kInt32, raw(std::vector<std::int32_t>{1, 1})) +
                                       element(kInt8, "fh") + dense("", 1, 1, {1})) +
           system,
       "variable \"fh\" is a function handle stored uncompressed"},
      {"real part longer than the dimensions",
       header() + kA + kB + kC +
           matrix("D", kDoubleClass | kComplexFlag, {1, 1}, {doubles({0, 5}), doubles({7})}),
       "variable \"D\" holds more data in its real part (16 bytes) than its dimensions say"},
      {"level 4 sparse declaring 2^30 columns",
       [] {
         auto level4 = [](const char* name, std::int32_t type, std::int32_t rows, std::int32_t cols,
                          const std::vector<double>& data) {
           std::string h = raw(std::vector<std::int32_t>{type, rows, cols, 0, 2});
           return h + name + std::string(1, '\0') + raw(data);
         };
         // Rows (1, 3), columns (1, 2^30), values (1, 0): the last row gives the shape.
         return level4("A", 2, 2, 3, {1, 3, 1, 1 << 30, 1, 0}) + level4("B", 0, 3, 1, {0, 0, 1}) +
                level4("C", 0, 1, 3, {8, 6, 1});
       }(),
       "variable \"A\" would take 25.8 GB as doubles"},
  };
  TempDir dir;
  expectRefused(dir, cases);
}

// The declared shapes are compared before anything is densified: a sparse 20 000 x
// 20 000 A (3.2 GB as doubles) beside a B of 3 x 1, or a sparse E of that size beside a
// stack of 3 x 3 systems, is refused by the shape check, whatever the memory allowed,
// and the process stays small.
TEST(MatDamage, ShapesAreComparedBeforeASparseMatrixIsDensified) {
  const std::int32_t big = 20000;
  std::vector<std::int32_t> columnStarts(big + 1, 1);  // one entry, in the first column
  columnStarts[0] = 0;
  const std::string starts = raw(columnStarts);
  auto hugeSparse = [&](const std::string& name) {
    return matrix(
        name, kSparseClass, {big, big},
        {element(kInt32, raw(std::vector<std::int32_t>{0})), element(kInt32, starts), doubles({1})},
        1);
  };
  const std::string stacks =
      matrix("A", kDoubleClass, {3, 3, 2}, {doubles(std::vector<double>(18, 1))}) +
      matrix("B", kDoubleClass, {3, 1, 2}, {doubles(std::vector<double>(6, 1))}) +
      matrix("C", kDoubleClass, {1, 3, 2}, {doubles(std::vector<double>(6, 1))}) + kD;
  TempDir dir;
  pelzar::MatVariables vars;
  vars.memoryBudget = std::size_t{1} << 40;
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);

  const std::string single = dir.file("single.mat");
  save(single, header() + hugeSparse("A") + kB + kC + kD);
  EXPECT_EQ(outcome(single, vars),
            "refused: A and B must have the same number of rows. A is 20000\u00d720000, B is "
            "3\u00d71 (B must have 20000 rows)");

  const std::string stack = dir.file("stack.mat");
  save(stack, header() + stacks + hugeSparse("E"));
  try {
    pelzar::openMatStack(stack, vars);
    ADD_FAILURE() << "accepted";
  } catch (const pelzar::InputError& e) {
    EXPECT_STREQ(e.what(),
                 "the stacks' matrices do not fit: variable \"E\" (20000x20000) needs to be 3x3, "
                 "as variable \"A\" (3x3x2)");
  }
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB more at the peak";
}

}  // namespace
