// MAT-file input: files of both levels (5 and 7.3) written here with matio, read back
// into the six arrays (classes, complex and sparse matrices, E and tol, other names),
// the errors for what is no system, and the built tool run on such files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <matio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mat_reader.h"
#include "temp_dir.h"

// POSIX leaves the declaration of environ to the program; runTool hands it to posix_spawn so that
// the tool inherits the environment of the test.
extern char** environ;

namespace {

using cplx = std::complex<double>;

// A folder of its own for each test's files, removed with it.
using testing_support::TempDir;

// What one variable of a test file holds.
struct Var {
  std::string name;
  std::size_t rows = 0, cols = 0;
  std::vector<double> re;  // column-major
  std::vector<double> im;  // empty: real
  // Takes effect only while sparse is false: writeNumeric writes every sparse variable as sparse
  // double.
  matio_classes cls = MAT_C_DOUBLE;
  bool sparse = false;
  bool logical = false;
};

// The sizes are not checked here: re, and im when given, must hold rows * cols numbers, since the
// sparse writer and expectArray index that far. The numbers run down the columns, so {0, 0, -15,
// 1, 0, -23, 0, 1, -9} as 3x3 has -15, -23, -9 as its last row.
Var matrix(std::string name, std::size_t rows, std::size_t cols, std::vector<double> re,
           std::vector<double> im = {}) {
  Var v;
  v.name = std::move(name);
  v.rows = rows;
  v.cols = cols;
  v.re = std::move(re);
  v.im = std::move(im);
  return v;
}

// Takes and returns the variable by value, so calls nest around matrix(). The class must be one
// that the switch in writeNumeric handles.
Var ofClass(Var v, matio_classes cls) {
  v.cls = cls;
  return v;
}

Var sparse(Var v) {
  v.sparse = true;
  return v;
}

// Each number goes through the implicit conversion to T. For integer types the fraction is cut off
// and a value out of range is undefined behaviour, so test values must fit the class they are
// written as.
template <class T>
std::vector<T> cast(const std::vector<double>& values) {
  return std::vector<T>(values.begin(), values.end());
}

// Writes one numeric variable with the given class (the numbers converted to its type).
void writeNumeric(mat_t* mat, const Var& v) {
  std::size_t dims[2] = {v.rows, v.cols};
  // A variable counts as complex as soon as im is not empty, even if all its imaginary parts are
  // 0.
  const bool complex = !v.im.empty();
  int flags = (complex ? MAT_F_COMPLEX : 0) | (v.logical ? MAT_F_LOGICAL : 0);
  // Compressed columns: ir holds the row of each kept entry, and column j owns the entries jc[j]
  // up to but not including jc[j + 1]. The 3x3 A of standardSystem gives ir = 2, 0, 2, 1, 2 and jc
  // = 0, 1, 3, 5.
  if (v.sparse) {
    std::vector<mat_uint32_t> ir, jc{0};
    std::vector<double> re, im;
    for (std::size_t j = 0; j < v.cols; ++j) {
      for (std::size_t i = 0; i < v.rows; ++i) {
        const std::size_t k = i + j * v.rows;
        // A complex entry is dropped only when both parts are zero. With re = {0, 6, 0} and im =
        // {-2, 0, 0} the first entry stays because of its -2, and only the third is left out.
        if (v.re[k] == 0 && (!complex || v.im[k] == 0)) continue;
        ir.push_back(static_cast<mat_uint32_t>(i));
        re.push_back(v.re[k]);
        if (complex) im.push_back(v.im[k]);
      }
      // Pushed for empty columns too, so that jc ends with cols + 1 values and its last one is the
      // number of entries.
      jc.push_back(static_cast<mat_uint32_t>(ir.size()));
    }
    // matio is told below not to copy the data, so split, s and the vectors behind them must stay
    // alive and unchanged until Mat_VarWrite has returned.
    mat_complex_split_t split{re.data(), im.data()};
    mat_sparse_t s{};
    s.nzmax = s.nir = s.ndata = static_cast<mat_uint32_t>(ir.size());
    s.ir = ir.data();
    s.jc = jc.data();
    s.njc = static_cast<mat_uint32_t>(jc.size());
    s.data = complex ? static_cast<void*>(&split) : re.data();
    matvar_t* var = Mat_VarCreate(v.name.c_str(), MAT_C_SPARSE, MAT_T_DOUBLE, 2, dims, &s,
                                  flags | MAT_F_DONT_COPY_DATA);
    // A failed ASSERT returns from the current function only: here from writeNumeric, in the
    // lambda below from the lambda. The caller carries on, with the test already marked as failed.
    ASSERT_NE(var, nullptr);
    ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
    // The data lies in locals of this function, so it is detached before matio frees the variable.
    var->data = nullptr;
    Mat_VarFree(var);
    return;
  }
  // Without MAT_F_DONT_COPY_DATA matio takes its own copy, which Mat_VarFree releases again. The
  // im pointer is used only for a complex variable; for a real one it comes from an empty vector.
  auto write = [&](matio_types type, void* re, void* im) {
    mat_complex_split_t split{re, im};
    matvar_t* var = Mat_VarCreate(v.name.c_str(), v.cls, type, 2, dims,
                                  complex ? static_cast<void*>(&split) : re, flags);
    ASSERT_NE(var, nullptr);
    ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(var);
  };
  switch (v.cls) {
    case MAT_C_DOUBLE: {
      // v is const while matio takes plain void pointers, hence the copies even where no
      // conversion is needed.
      auto re = v.re, im = v.im;
      write(MAT_T_DOUBLE, re.data(), im.data());
      break;
    }
    case MAT_C_SINGLE: {
      auto re = cast<float>(v.re), im = cast<float>(v.im);
      write(MAT_T_SINGLE, re.data(), im.data());
      break;
    }
    case MAT_C_INT8: {
      auto re = cast<std::int8_t>(v.re), im = cast<std::int8_t>(v.im);
      write(MAT_T_INT8, re.data(), im.data());
      break;
    }
    case MAT_C_UINT8: {
      auto re = cast<std::uint8_t>(v.re), im = cast<std::uint8_t>(v.im);
      write(MAT_T_UINT8, re.data(), im.data());
      break;
    }
    case MAT_C_INT32: {
      auto re = cast<std::int32_t>(v.re), im = cast<std::int32_t>(v.im);
      write(MAT_T_INT32, re.data(), im.data());
      break;
    }
    case MAT_C_INT64: {
      auto re = cast<std::int64_t>(v.re), im = cast<std::int64_t>(v.im);
      write(MAT_T_INT64, re.data(), im.data());
      break;
    }
    // A class without a case fails the test here rather than leaving the variable silently out of
    // the file.
    default:
      FAIL() << "no writer for class " << v.cls;
  }
}

// Writes a 1x1 cell array holding the number 1. The cell owns inner once it is set, so freeing the
// cell frees both.
void writeCell(mat_t* mat, const char* name) {
  std::size_t dims[2] = {1, 1};
  double one = 1;
  matvar_t* inner = Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &one, 0);
  matvar_t* cell = Mat_VarCreate(name, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0);
  Mat_VarSetCell(cell, 0, inner);
  ASSERT_EQ(Mat_VarWrite(mat, cell, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(cell);
}

// Writes a 1x1 struct with the single field x = 1. The field variable belongs to the struct after
// the set call and is freed along with it.
void writeStruct(mat_t* mat, const char* name) {
  std::size_t dims[2] = {1, 1};
  const char* fields[] = {"x"};
  matvar_t* st = Mat_VarCreateStruct(name, 2, dims, fields, 1);
  double one = 1;
  Mat_VarSetStructFieldByName(st, "x", 0,
                              Mat_VarCreate("x", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &one, 0));
  ASSERT_EQ(Mat_VarWrite(mat, st, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(st);
}

// The text is stored as one row without its terminating null, so "s + 2" becomes 1x5. matio keeps
// a pointer to the caller's characters, which is why it is cleared before the variable is freed.
void writeString(mat_t* mat, const char* name, const char* text) {
  std::size_t dims[2] = {1, std::char_traits<char>::length(text)};
  matvar_t* var = Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(text),
                                MAT_F_DONT_COPY_DATA);
  ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
  var->data = nullptr;
  Mat_VarFree(var);
}

void write3d(mat_t* mat, const char* name) {
  std::size_t dims[3] = {2, 2, 2};
  std::vector<double> values(8, 1.0);
  matvar_t* var = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 3, dims, values.data(), 0);
  ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(var);
}

// Kinds of variable that are no matrix, for the error cases.
enum class Odd { none, cell, structure, string, threeD };

// An aggregate, so tests can pass braces: {{a, b}} is a list of variables with no odd one, and
// {vars, Odd::cell, "C"} adds a cell array named C after them. oddName is not read while odd is
// none.
struct FileContents {
  std::vector<Var> vars;
  Odd odd = Odd::none;
  const char* oddName = "";
};

// The level of the file is decided by version alone; the variables are written in the order of
// contents.vars, the odd one last.
void writeMat(const std::string& path, mat_ft version, const FileContents& contents) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
  ASSERT_NE(mat, nullptr) << path;
  for (const Var& v : contents.vars) writeNumeric(mat, v);
  switch (contents.odd) {
    case Odd::cell:
      writeCell(mat, contents.oddName);
      break;
    case Odd::structure:
      writeStruct(mat, contents.oddName);
      break;
    case Odd::string:
      writeString(mat, contents.oddName, "s + 2");
      break;
    case Odd::threeD:
      write3d(mat, contents.oddName);
      break;
    case Odd::none:
      break;
  }
  // Callers read the file by its path as soon as this returns, so it has to be closed, and thereby
  // complete, first.
  Mat_Close(mat);
}

// examples/standard.json: zeros -2 and -4, normal rank 1.
std::vector<Var> standardSystem() {
  // A is in companion form with B = (0, 0, 1), so C = (8, 6, 1) gives the numerator s^2 + 6s + 8 =
  // (s + 2)(s + 4). The order A, B, C, D matters: tests pick or remove entries by index.
  return {matrix("A", 3, 3, {0, 0, -15, 1, 0, -23, 0, 1, -9}), matrix("B", 3, 1, {0, 0, 1}),
          matrix("C", 1, 3, {8, 6, 1}), matrix("D", 1, 1, {0})};
}

// Shape and complexness are fatal checks because the loops below index by the wanted shape.
// Entries are compared exactly, without a tolerance, so wanted values must be representable in the
// class they were written as. A 0x0 array is checked by its shape alone.
void expectArray(const haArray* a, const Var& want) {
  SCOPED_TRACE(want.name);
  ASSERT_EQ(a->dims[0], want.rows);
  ASSERT_EQ(a->dims[1], want.cols);
  ASSERT_EQ(host::isComplex(a), !want.im.empty());
  for (std::size_t j = 0; j < want.cols; ++j)
    for (std::size_t i = 0; i < want.rows; ++i) {
      const std::size_t k = i + j * want.rows;
      EXPECT_EQ(host::re(a, i, j), want.re[k]) << i << "," << j;
      if (!want.im.empty()) {
        EXPECT_EQ(host::im(a, i, j), want.im[k]) << i << "," << j;
      }
    }
}

// Runs each TEST_P once per file level, the level being the test parameter. Every test object has
// its own folder, so equal file names in different tests do not meet.
class MatLevels : public ::testing::TestWithParam<mat_ft> {
 protected:
  TempDir dir;
  // Returns the path even if writing failed; the failure is recorded by writeMat. A test that
  // needs two files at once must name the second one.
  std::string write(const FileContents& contents, const std::string& name = "sys.mat") {
    std::string path = dir.file(name);
    writeMat(path, GetParam(), contents);
    return path;
  }
};

TEST_P(MatLevels, ClassesComplexAndSparseMatricesReadBack) {
  // Every path of the reader in one file: sparse (real and complex), integer, single and
  // logical arrays, a complex full matrix, E and tol.
  Var a = sparse(matrix("A", 3, 3, {0, 0, -15, 1, 0, -23, 0, 1, -9}));
  // 127 is the largest int8 value, and -7 checks that the sign survives.
  Var b = ofClass(matrix("B", 3, 2, {0, -7, 1, 3, 0, 127}), MAT_C_INT8);
  Var c = matrix("C", 2, 3, {8, 0, 6, -1, 1, 2.5}, {0, -2, 1, 0, 0, 0.25});
  Var d = ofClass(matrix("D", 2, 2, {0.5, 0, 0, -0.25}), MAT_C_SINGLE);
  Var e = ofClass(matrix("E", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 0}), MAT_C_UINT8);
  // Sets only the logical flag; the class in the file stays uint8.
  e.logical = true;
  Var tol = matrix("tol", 1, 1, {1e-9});
  const std::string path = write({{a, b, c, d, e, tol}});
  pelzar::SystemArrays s = pelzar::readMatFile(path, {});
  expectArray(s.a.get(), a);
  expectArray(s.b.get(), b);
  expectArray(s.c.get(), c);
  expectArray(s.d.get(), d);
  expectArray(s.e.get(), e);
  expectArray(s.tol.get(), tol);

  // A complex sparse matrix, large 64-bit integers (converted as double() does) and an
  // override of the file's tol.
  Var cs = sparse(matrix("C", 1, 3, {0, 6, 0}, {-2, 0, 0}));
  Var big = ofClass(matrix("D", 1, 1, {9007199254740993.0}), MAT_C_INT64);
  const std::string other = write({{standardSystem()[0], standardSystem()[1], cs, big, tol}}, "b");
  // Passed by pointer as the third argument, it must win over the 1e-9 stored in the same file.
  const double override = 0.5;
  s = pelzar::readMatFile(other, {}, &override);
  expectArray(s.c.get(), cs);
  EXPECT_EQ(host::re(s.d.get(), 0), 9007199254740992.0);
  EXPECT_EQ(host::re(s.tol.get(), 0), 0.5);
}

TEST_P(MatLevels, OptionalEAndTolAndOtherNames) {
  // No E, no tol: a standard system with tolerance 0.
  std::string path = write({standardSystem()});
  pelzar::SystemArrays s = pelzar::readMatFile(path, {});
  // An absent E comes back as an array without entries, not as a null pointer, so its dimensions
  // can be read.
  EXPECT_EQ(s.e->dims[0] * s.e->dims[1], 0u);
  EXPECT_EQ(host::re(s.tol.get(), 0), 0.0);

  // --vars: other names; with four of them the file's E belongs to another system.
  std::vector<Var> vars = standardSystem();
  const char* names[] = {"Ap", "Bp", "Cp", "Dp"};
  for (int k = 0; k < 4; ++k) vars[k].name = names[k];
  // All ones here against the diagonal 1, 2, 3 of Ep: the values tell which of the two the reader
  // picked.
  Var e = matrix("E", 3, 3, std::vector<double>(9, 1.0));
  Var ep = matrix("Ep", 3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3});
  vars.push_back(e);
  vars.push_back(ep);
  path = write({vars}, "named.mat");
  pelzar::MatVariables four, five;
  ASSERT_TRUE(pelzar::parseMatVariables("Ap,Bp,Cp,Dp", &four));
  ASSERT_TRUE(pelzar::parseMatVariables("Ap,Bp,Cp,Dp,Ep", &five));
  s = pelzar::readMatFile(path, four);
  expectArray(s.c.get(), vars[2]);
  // Four names leave E empty although the file holds a variable called exactly E; only a fifth
  // name brings one in.
  EXPECT_EQ(s.e->dims[0], 0u);
  s = pelzar::readMatFile(path, five);
  expectArray(s.e.get(), ep);
}

TEST_P(MatLevels, DForgottenEmptyOrScalarZeroIsTheZeroMatrix) {
  // Two inputs and two outputs: no D, D = [] and D = 0 are the 2x2 zero matrix; a
  // nonzero scalar is kept for the module to refuse.
  std::vector<Var> abc = {matrix("A", 2, 2, {-1, 0, 0, -2}), matrix("B", 2, 2, {1, 0, 0, 1}),
                          matrix("C", 2, 2, {1, 1, 0, 1})};
  const Var zero = matrix("D", 2, 2, {0, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<Var> d;
    Var expected;
  };
  // The wanted 2x2 comes from the other matrices: as many rows as C, as many columns as B. The
  // int8 zero shows that the rule does not depend on the class, and the 3 must stay 1x1.
  const Case cases[] = {{"absent", {}, zero},
                        {"empty", {matrix("D", 0, 0, {})}, zero},
                        {"scalar zero", {ofClass(matrix("D", 1, 1, {0}), MAT_C_INT8)}, zero},
                        {"nonzero scalar", {matrix("D", 1, 1, {3})}, matrix("D", 1, 1, {3})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Var> vars = abc;
    vars.insert(vars.end(), c.d.begin(), c.d.end());
    const std::string path = write({vars}, std::string(c.what) + ".mat");
    // The temporary SystemArrays lives until the end of this full expression, so the pointer from
    // get() stays valid throughout expectArray.
    expectArray(pelzar::readMatFile(path, {}).d.get(), c.expected);
  }
}

// A system kept as a struct (fields A, B, C, D), beside a numeric variable.
void writeSystemStruct(mat_t* mat, const char* name) {
  // The struct itself is 1x1; the shapes of the matrices belong to its fields.
  std::size_t one[2] = {1, 1};
  const char* fields[] = {"A", "B", "C", "D"};
  matvar_t* st = Mat_VarCreateStruct(name, 2, one, fields, 4);
  ASSERT_NE(st, nullptr);
  for (const Var& v : standardSystem()) {
    std::size_t dims[2] = {v.rows, v.cols};
    // Mat_VarCreate wants a non-const pointer and, with flags 0, copies the numbers, so this
    // vector may go at the end of each pass.
    std::vector<double> re = v.re;
    Mat_VarSetStructFieldByName(
        st, v.name.c_str(), 0,
        Mat_VarCreate(v.name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, re.data(), 0));
  }
  ASSERT_EQ(Mat_VarWrite(mat, st, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(st);
}

TEST_P(MatLevels, ASystemKeptAsAStructAndWhatAMissingVariableSays) {
  const std::string path = dir.file("plant.mat");
  // Built by hand because writeMat has no kind for a struct that holds a whole system.
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, GetParam());
  ASSERT_NE(mat, nullptr);
  writeSystemStruct(mat, "plant");
  writeNumeric(mat, matrix("other", 2, 2, {1, 0, 0, 1}));
  Mat_Close(mat);
  // Three spellings of one request: the struct's name, the same with blanks around it, and its
  // four fields listed with uneven blanks. All must yield the same matrices.
  for (const char* list : {"plant", " plant ", "plant.A, plant.B ,plant.C,plant.D"}) {
    SCOPED_TRACE(list);
    pelzar::MatVariables vars;
    ASSERT_TRUE(pelzar::parseMatVariables(list, &vars));
    const pelzar::SystemArrays s = pelzar::readMatFile(path, vars);
    const std::vector<Var> want = standardSystem();
    expectArray(s.a.get(), want[0]);
    expectArray(s.b.get(), want[1]);
    expectArray(s.c.get(), want[2]);
    expectArray(s.d.get(), want[3]);
  }
  // Each message is the beginning of the expected text, which is why the second one may stop in
  // mid-sentence.
  const struct {
    const char* vars;  // null: the default names
    const char* message;
  } refused[] = {
      {nullptr,
       "variable \"A\" is missing (the file's numeric variables: other; the struct plant holds "
       "fields A, B, C: --vars plant)"},
      {"nothing", "variable \"nothing\" is missing (the file's numeric variables: other; the"},
      {"other", "variable \"other\" is a numeric matrix, not a struct with a field \"A\""},
      {"plant.A,plant.B,plant.X,plant.D", "the struct \"plant\" has no field \"X\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    pelzar::MatVariables vars;
    if (c.vars) {
      ASSERT_TRUE(pelzar::parseMatVariables(c.vars, &vars));
    }
    try {
      pelzar::readMatFile(path, vars);
      ADD_FAILURE() << "accepted";
    } catch (const pelzar::InputError& e) {
      // rfind with position 0 can match only at the start, so this checks a prefix; what() is
      // streamed to show the full text on failure.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(MatVariablesList, NamesTrimmedOneStructOrFourOrFive) {
  pelzar::MatVariables v;
  ASSERT_TRUE(pelzar::parseMatVariables(" Ap , Bp,Cp ,\tDp", &v));
  EXPECT_EQ(std::vector<std::string>(v.names, v.names + 4),
            (std::vector<std::string>{"Ap", "Bp", "Cp", "Dp"}));
  EXPECT_FALSE(v.hasE);
  // One name without a dot means a struct: it is expanded to the fields sys.A to sys.E and
  // sys.tol. The dotted "sys.A" alone is in the refused list below.
  ASSERT_TRUE(pelzar::parseMatVariables("sys", &v));
  EXPECT_EQ(v.names[0], "sys.A");
  EXPECT_EQ(v.names[4], "sys.E");
  EXPECT_EQ(v.tolName, "sys.tol");
  for (const char* bad : {"", " ", "a,,c,d", "a,b,c", "a, ,c,d", "sys.A", "a,b,c,d,e,f", "a,b"})
    EXPECT_FALSE(pelzar::parseMatVariables(bad, &v)) << bad;
}

// what serves both as trace text and as file name; message may stand anywhere in the exception's
// text.
struct ErrorCase {
  const char* what;
  FileContents contents;
  const char* message;
};

TEST_P(MatLevels, WhatIsNoSystemIsRefusedNamingTheVariable) {
  // Leaves out one matrix so that an odd variable can take its name: without("C") plus a cell
  // array called C gives a file whose only C is the cell.
  auto without = [](const char* name) {
    std::vector<Var> vars;
    for (const Var& v : standardSystem())
      if (v.name != name) vars.push_back(v);
    return vars;
  };
  auto with = [](std::vector<Var> extra) {
    std::vector<Var> vars = standardSystem();
    for (Var& v : extra) vars.push_back(v);
    return vars;
  };
  // The last four cases add to a complete system: E and tol may be absent, but when present they
  // must be of a usable kind.
  const ErrorCase cases[] = {
      {"missing", {without("B")}, "variable \"B\" is missing"},
      {"cell", {without("C"), Odd::cell, "C"}, "variable \"C\" is a cell array"},
      {"struct", {without("D"), Odd::structure, "D"}, "variable \"D\" is a struct"},
      {"string", {without("A"), Odd::string, "A"}, "variable \"A\" is a character array"},
      {"3-d", {without("A"), Odd::threeD, "A"}, "variable \"A\" has 3 dimensions (2x2x2)"},
      {"E a cell", {standardSystem(), Odd::cell, "E"}, "variable \"E\" is a cell array"},
      {"tol a row", {with({matrix("tol", 1, 2, {0, 0})})}, "variable \"tol\" is not a real"},
      {"tol complex", {with({matrix("tol", 1, 1, {0}, {1})})}, "variable \"tol\" is not a real"},
      {"tol a string", {standardSystem(), Odd::string, "tol"}, "variable \"tol\" is a character"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write(c.contents, std::string(c.what) + ".mat");
    try {
      pelzar::readMatFile(path, {});
      // Non-fatal, so the remaining cases still run. An exception of another type is not caught
      // here and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const pelzar::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Test name suffixes may hold only letters, digits and underscores in GoogleTest, hence Level73
// without the dot.
INSTANTIATE_TEST_SUITE_P(Levels, MatLevels, ::testing::Values(MAT_FT_MAT5, MAT_FT_MAT73),
                         [](const auto& info) {
                           return info.param == MAT_FT_MAT5 ? "Level5" : "Level73";
                         });

TEST(MatFormat, ExtensionAndContent) {
  EXPECT_TRUE(pelzar::hasMatExtension("sys.mat"));
  EXPECT_TRUE(pelzar::hasMatExtension("dir/SYS.MAT"));
  EXPECT_FALSE(pelzar::hasMatExtension("sys.json"));
  EXPECT_FALSE(pelzar::hasMatExtension("mat"));
  EXPECT_FALSE(pelzar::hasMatExtension("sys.matx"));

  TempDir dir;
  for (mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    const std::string path = dir.file("v.mat");
    writeMat(path, version, {standardSystem()});
    // Binary mode and a string keep the zero bytes of the file; the same bytes then go through
    // readMatBytes, which needs no path.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(pelzar::looksLikeMatFile(bytes.str())) << version;
    pelzar::SystemArrays s = pelzar::readMatBytes(bytes.str(), {});
    expectArray(s.a.get(), standardSystem()[0]);
  }
  // JSON, however long, is never taken for a MAT-file.
  std::string json = "{\"A\": [[1]], \"B\": [[1]], \"C\": [[1]], \"D\": [[1]]}";
  // The blanks take the text past 128 bytes, the length of a level 5 header, so that being too
  // short cannot be the reason for the answer.
  json += std::string(200, ' ');
  EXPECT_FALSE(pelzar::looksLikeMatFile(json));
  EXPECT_FALSE(pelzar::looksLikeMatFile(""));

  // Bytes that are no MAT-file, under the extension.
  const std::string bogus = dir.file("bogus.mat");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(bogus) << json;
  EXPECT_THROW(pelzar::readMatFile(bogus, {}), pelzar::InputError);

  pelzar::MatVariables v;
  // "a,b,c,d," is refused as well: the comma at the end makes an empty fifth name.
  for (const char* bad : {"", "a,b,c", "a,b,c,d,e,f", "a,,c,d", "a,b,c,d,"})
    EXPECT_FALSE(pelzar::parseMatVariables(bad, &v)) << bad;
}

// ---- The built tool on MAT-files ---------------------------------------------------

struct ToolRun {
  // Stays -1 when the tool could not be started and is also -1 when a signal ended it, so it
  // cannot be mistaken for an exit status.
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened yields an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool with args, standard input from stdinPath (or /dev/null).
ToolRun runTool(const TempDir& dir, std::vector<std::string> args,
                const std::string& stdinPath = "/dev/null") {
  // Each run in the same folder overwrites these two files; the returned ToolRun keeps its own
  // copies of the text.
  const std::string out = dir.file("stdout"), err = dir.file("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens are carried out in the child before the tool starts and put the files on
  // descriptors 0, 1 and 2; those of the test process are untouched.
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The program's path becomes argv[0]. It has to be inserted before the pointers are gathered,
  // because inserting moves the strings they point into.
  args.insert(args.begin(), PELZAR_TOOL);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid;
  ToolRun r;
  if (posix_spawn(&pid, PELZAR_TOOL, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The output files are complete only after the child has ended, so the wait has to precede
    // slurp.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// The zeros of the tool's text output, compared with want as multisets.
void expectZeros(const std::string& out, std::vector<cplx> want, int rank) {
  std::istringstream lines(out);
  std::string line;
  std::vector<cplx> got;
  std::string rankLine;
  while (std::getline(lines, line)) {
    if (line.rfind("normal rank: ", 0) == 0) {
      rankLine = line;
      continue;
    }
    // Every line other than the rank line is read as one zero: its real part, then its imaginary
    // part.
    double re, im;
    std::istringstream(line) >> re >> im;
    got.push_back({re, im});
  }
  EXPECT_EQ(rankLine, "normal rank: " + std::to_string(rank)) << out;
  // Fatal because each pass of the matching loop erases one element of want: with equal counts
  // there is always one left for best to point at.
  ASSERT_EQ(got.size(), want.size()) << out;
  // The tolerance grows with the largest wanted modulus but never falls below 1e-9: for -2 and -4
  // it is 4e-9.
  double scale = 1;
  for (cplx z : want) scale = std::max(scale, std::abs(z));
  for (cplx z : got) {
    // Each zero found takes the nearest one still unmatched and removes it, so the order of the
    // output does not matter and a double zero has to appear twice.
    auto best = want.begin();
    for (auto it = want.begin(); it != want.end(); ++it)
      if (std::abs(*it - z) < std::abs(*best - z)) best = it;
    EXPECT_LT(std::abs(*best - z), 1e-9 * scale) << out;
    want.erase(best);
  }
}

TEST(MatTool, FilesAndStandardInputOfBothLevels) {
  TempDir dir;
  for (mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    SCOPED_TRACE(version);
    const std::string path = dir.file("standard.mat");
    writeMat(path, version, {standardSystem()});
    ToolRun r = runTool(dir, {"zeros", path});
    EXPECT_EQ(r.status, 0) << r.err;
    expectZeros(r.out, {-2.0, -4.0}, 1);
    // The argument "-" makes the tool read standard input, which is the same file here, so both
    // ways must agree.
    r = runTool(dir, {"zeros", "-"}, path);
    EXPECT_EQ(r.status, 0) << r.err;
    expectZeros(r.out, {-2.0, -4.0}, 1);

    // examples/complex.json with its complex C in a MAT-file, under other names.
    const std::string complex = dir.file("complex.mat");
    // c = (-1-2i, -2i, 1) gives the numerator s^2 - 2i s - (1+2i) = (s + 1)(s - (1+2i)), hence the
    // zeros -1 and 1+2i wanted below.
    writeMat(complex, version,
             {{matrix("a", 3, 3, {0, 0, -24, 1, 0, -26, 0, 1, -9}), matrix("b", 3, 1, {0, 0, 1}),
               matrix("c", 1, 3, {-1, 0, 1}, {-2, -2, 0}), matrix("d", 1, 1, {0})}});
    r = runTool(dir, {"zeros", "--vars", "a,b,c,d", complex});
    EXPECT_EQ(r.status, 0) << r.err;
    expectZeros(r.out, {cplx(1, 2), -1.0}, 1);
  }
}

TEST(MatTool, UnusableFilesExitWithStatus2NamingFileAndVariable) {
  TempDir dir;
  const std::string noB = dir.file("noB.mat");
  std::vector<Var> vars = standardSystem();
  // Index 1 is B in the order of standardSystem.
  vars.erase(vars.begin() + 1);
  writeMat(noB, MAT_FT_MAT5, {vars});
  const std::string json = dir.file("sys.json");
  std::ofstream(json) << "{\"A\": 1, \"B\": 1, \"C\": 1, \"D\": 1}";
  const std::string bogus = dir.file("bogus.mat");
  std::ofstream(bogus) << "neither a MAT-file nor JSON";  // a .mat without a header: level 4
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"zeros", noB}, noB + ": variable \"B\" is missing"},
      {{"zeros", "-"}, "<stdin>: variable \"B\" is missing"},  // standard input from noB
      {{"zeros", bogus}, bogus + ": not a MAT-file"},
      {{"zeros", dir.file("none.mat")}, dir.file("none.mat") + ": cannot open"},
      {{"zeros", "--vars", "A,B,C,D", json}, json + ": --vars names the variables of a MAT-file"},
      {{"zeros", "--vars", "A,B", noB},
       "--vars: \"A,B\" is neither one struct's name nor four or five names"},
      {{"zeros", "--vars", "A,B,C,D", "--batch", json},
       json + ": --vars names the variables of a MAT-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Only the case that ends in "-" gets the file without B as its standard input; the others get
    // an empty one.
    ToolRun r = runTool(dir, c.args, c.args.back() == "-" ? noB : "/dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The shapes the headers declare are checked against one another before any entry is
// read, in the words of the module's size errors and their detail; the tool refuses the
// file (status 2). Both levels; a sparse matrix takes part as its dense shape.
TEST(MatTool, ShapesThatDoNotFitAreRefusedFromTheHeaders) {
  TempDir dir;
  const Var a = matrix("A", 3, 3, {0, 0, -15, 1, 0, -23, 0, 1, -9});
  const Var b = matrix("B", 3, 1, {0, 0, 1}), c = matrix("C", 1, 3, {8, 6, 1});
  struct Case {
    const char* what;
    std::vector<Var> vars;
    std::string message;
  };
  const Case cases[] = {
      {"A not square",
       {matrix("A", 3, 2, std::vector<double>(6, 1)), b, c},
       "A matrix must be square. A is 3\u00d72"},
      {"B rows",
       {a, matrix("B", 2, 1, {0, 1}), c},
       "A and B must have the same number of rows. A is 3\u00d73, B is 2\u00d71 (B must have 3 "
       "rows)"},
      {"C columns, sparse A",
       {sparse(a), b, matrix("C", 1, 2, {8, 6})},
       "A and C must have the same number of columns. A is 3\u00d73, B is 3\u00d71, C is "
       "1\u00d72 (C must have 3 columns)"},
      {"D",
       {a, b, c, matrix("D", 2, 2, {0, 0, 0, 0})},
       "B, C, D have incompatible sizes. A is 3\u00d73, B is 3\u00d71, C is 1\u00d73, D is "
       "2\u00d72 (D must be 1\u00d71)"},
      {"E, sparse",
       {a, b, c, sparse(matrix("E", 2, 2, {1, 0, 0, 1}))},
       "A and E must have the same size. A is 3\u00d73, E is 2\u00d72 (E must be 3\u00d73 or "
       "empty)"},
  };
  for (mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (version == MAT_FT_MAT5 ? ", level 5" : ", level 7.3"));
      const std::string path = dir.file("misfit.mat");
      writeMat(path, version, {k.vars});
      const ToolRun r = runTool(dir, {"zeros", path});
      EXPECT_EQ(r.status, 2) << r.out;
      EXPECT_EQ(r.out, "");
      // Equality, not a search: the tool may print this one line and nothing else.
      EXPECT_EQ(r.err, "pelzar: " + path + ": " + k.message + "\n");
    }
  }
  // A D of 0x0 or 1x1 stands for the zero matrix: the file is read.
  const std::string path = dir.file("fits.mat");
  // B has two columns and C one row, so a full D would be 1x2; the 1x1 zero must still pass the
  // shape check.
  writeMat(path, MAT_FT_MAT5,
           {{a, matrix("B", 3, 2, {0, 0, 1, 1, 0, 0}), c, matrix("D", 1, 1, {0})}});
  const ToolRun r = runTool(dir, {"zeros", path});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
