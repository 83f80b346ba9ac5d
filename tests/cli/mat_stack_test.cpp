// Stacks of systems in MAT-files: the stack left in the file (its systems read where the
// file stores them) gives every system exactly as the stack read whole does, wherever
// its variables lie among others; a variable whose data cannot be read where it is
// (compressed, another level, another class or data type, a name twice) sends the whole
// stack to the whole reader; a file cut short under the batch is an error, not garbage.
#include <gtest/gtest.h>
#include <matio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system_stack.h"
#include "temp_dir.h"

namespace {

using testing_support::TempDir;

// One variable: dims (2 or 3 of them), its entries as doubles, written as `type` of
// class `cls`; im empty for a real one.
struct Var {
  std::string name;
  std::vector<std::size_t> dims;
  std::vector<double> re, im;
  matio_classes cls = MAT_C_DOUBLE;
  matio_types type = MAT_T_DOUBLE;
};

// Entries 1, 2, 3, ... (small integers, so every data type holds them exactly), the
// imaginary parts from 100 on.
Var var(std::string name, std::vector<std::size_t> dims, bool complex = false) {
  Var v;
  v.name = std::move(name);
  v.dims = std::move(dims);
  std::size_t count = 1;
  for (std::size_t d : v.dims) count *= d;
  for (std::size_t k = 0; k < count; ++k) {
    v.re.push_back(static_cast<double>((k * 7) % 23) - 11);
    if (complex) v.im.push_back(static_cast<double>(100 + k % 13));
  }
  return v;
}

template <class T>
std::vector<unsigned char> stored(const std::vector<double>& values) {
  std::vector<unsigned char> bytes(values.size() * sizeof(T));
  for (std::size_t k = 0; k < values.size(); ++k) {
    const T x = static_cast<T>(values[k]);
    std::memcpy(bytes.data() + k * sizeof(T), &x, sizeof(T));
  }
  return bytes;
}

std::vector<unsigned char> storedAs(matio_types type, const std::vector<double>& values) {
  switch (type) {
    case MAT_T_DOUBLE:
      return stored<double>(values);
    case MAT_T_SINGLE:
      return stored<float>(values);
    case MAT_T_INT8:
      return stored<signed char>(values);
    case MAT_T_INT32:
      return stored<int>(values);
    default:
      ADD_FAILURE() << "no writer for type " << type;
      return {};
  }
}

void write(mat_t* mat, const Var& v, matio_compression compression) {
  std::vector<unsigned char> re = storedAs(v.type, v.re), im = storedAs(v.type, v.im);
  mat_complex_split_t split{re.data(), im.data()};
  std::vector<std::size_t> dims = v.dims;
  matvar_t* m = Mat_VarCreate(v.name.c_str(), v.cls, v.type, static_cast<int>(dims.size()),
                              dims.data(), v.im.empty() ? static_cast<void*>(re.data()) : &split,
                              v.im.empty() ? 0 : MAT_F_COMPLEX);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(Mat_VarWrite(mat, m, compression), 0);
  Mat_VarFree(m);
}

// A string variable, which the stack's reader passes over.
void writeNote(mat_t* mat, const char* name) {
  const char text[] = "systems of one plant";
  std::size_t dims[2] = {1, sizeof text - 1};
  matvar_t* m = Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(text),
                              MAT_F_DONT_COPY_DATA);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(Mat_VarWrite(mat, m, MAT_COMPRESSION_NONE), 0);
  m->data = nullptr;
  Mat_VarFree(m);
}

// Four descriptor systems with n = 3, m = 2, p = 2: A, B and E stacked, C stacked and
// complex, D shared, tol a double; a note before them and between them.
std::vector<Var> descriptorStack() {
  Var tol = var("tol", {1, 1});
  tol.re = {1e-9};
  return {var("A", {3, 3, 4}), var("B", {3, 2, 4}), var("C", {2, 3, 4}, true), var("D", {2, 2}),
          var("E", {3, 3, 4}), tol};
}

void writeFile(const std::string& path, const std::vector<Var>& vars, mat_ft version = MAT_FT_MAT5,
               matio_compression compression = MAT_COMPRESSION_NONE) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
  ASSERT_NE(mat, nullptr) << path;
  writeNote(mat, "about");
  for (std::size_t k = 0; k < vars.size(); ++k) {
    write(mat, vars[k], compression);
    if (k == 1) writeNote(mat, "between");
  }
  Mat_Close(mat);
}

// Renames the variable "Q" (its name in the small form: type 1, length 1) to "A".
void renameQ(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::vector<char> bytes(1 << 16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  const char tag[] = {1, 0, 1, 0, 'Q'};
  const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + sizeof tag);
  ASSERT_NE(at, bytes.end());
  std::fseek(f, static_cast<long>(at - bytes.begin()) + 4, SEEK_SET);
  std::fputc('A', f);
  std::fclose(f);
}

// The stack read whole, as the batch read every stack before.
pelzar::SystemStack wholeStack(const std::string& path, const pelzar::MatVariables& vars) {
  return pelzar::makeSystemStack(pelzar::readMatStack(path, vars), vars);
}

void expectSameArray(const haArray* got, const haArray* want, const char* which) {
  SCOPED_TRACE(which);
  ASSERT_EQ(got == nullptr, want == nullptr);
  if (!want) return;
  ASSERT_EQ(got->dims[0], want->dims[0]);
  ASSERT_EQ(got->dims[1], want->dims[1]);
  ASSERT_EQ(host::isComplex(got), host::isComplex(want));
  const std::size_t n = want->dims[0] * want->dims[1];
  EXPECT_EQ(std::memcmp(got->realPart, want->realPart, n * sizeof(double)), 0);
  if (host::isComplex(want)) {
    EXPECT_EQ(std::memcmp(got->imagPart, want->imagPart, n * sizeof(double)), 0);
  }
}

void expectSameSystem(const pelzar::SystemArrays& g, const pelzar::SystemArrays& w) {
  expectSameArray(g.a.get(), w.a.get(), "A");
  expectSameArray(g.b.get(), w.b.get(), "B");
  expectSameArray(g.c.get(), w.c.get(), "C");
  expectSameArray(g.d.get(), w.d.get(), "D");
  expectSameArray(g.e.get(), w.e.get(), "E");
  expectSameArray(g.tol.get(), w.tol.get(), "tol");
}

// Every system of got, byte for byte as want's.
void expectSameSystems(const pelzar::SystemStack& got, const pelzar::SystemStack& want) {
  ASSERT_EQ(got.count, want.count);
  for (std::size_t k = 0; k < want.count; ++k) {
    SCOPED_TRACE("system " + std::to_string(k));
    expectSameSystem(got.system(k), want.system(k));
  }
}

TEST(MatStack, ReadWhereTheFileStoresIt) {
  TempDir dir;
  const std::string path = dir.file("stack.mat");
  writeFile(path, descriptorStack());
  const pelzar::MatVariables vars;
  const pelzar::SystemStack direct = pelzar::openMatStack(path, vars);
  EXPECT_GE(direct.file, 0);
  for (const pelzar::MatArray& m : direct.arrays.matrices) EXPECT_TRUE(m.re.empty());
  const pelzar::SystemStack whole = wholeStack(path, vars);
  EXPECT_EQ(whole.file, -1);
  EXPECT_EQ(direct.count, 4u);
  expectSameSystems(direct, whole);
  // The entries themselves, at their offsets: system 2's A(2,3), C's imaginary part, D.
  const pelzar::SystemArrays s = direct.system(2);
  const Var a = var("A", {3, 3, 4}), c = var("C", {2, 3, 4}, true), d = var("D", {2, 2});
  EXPECT_EQ(host::re(s.a.get(), 1, 2), a.re[2 * 9 + 1 + 2 * 3]);
  EXPECT_EQ(host::im(s.c.get(), 1, 0), c.im[2 * 6 + 1]);
  EXPECT_EQ(host::re(s.d.get(), 1, 1), d.re[3]);

  // Other names, no E read, and a tol given on the command line.
  pelzar::MatVariables standard;
  ASSERT_TRUE(pelzar::parseMatVariables("A,B,C,D", &standard));
  const double tol = 0.5;
  const pelzar::SystemStack named = pelzar::openMatStack(path, standard, &tol);
  EXPECT_GE(named.file, 0);
  EXPECT_EQ(named.system(0).e->dims[0] + named.system(0).e->dims[1], 0u);
  EXPECT_EQ(host::re(named.system(3).tol.get(), 0, 0), 0.5);
}

TEST(MatStack, DataNotReadableWhereTheyAreFallBackToTheWholeReader) {
  struct Case {
    const char* what;
    mat_ft version;
    matio_compression compression;
    void (*change)(std::vector<Var>*);
  };
  const Case cases[] = {
      {"compressed", MAT_FT_MAT5, MAT_COMPRESSION_ZLIB, [](std::vector<Var>*) {}},
      {"level 7.3", MAT_FT_MAT73, MAT_COMPRESSION_NONE, [](std::vector<Var>*) {}},
      {"B of class single", MAT_FT_MAT5, MAT_COMPRESSION_NONE,
       [](std::vector<Var>* v) {
         (*v)[1].cls = MAT_C_SINGLE;
         (*v)[1].type = MAT_T_SINGLE;
       }},
      {"E a double array stored as int8", MAT_FT_MAT5, MAT_COMPRESSION_NONE,
       [](std::vector<Var>* v) { (*v)[4].type = MAT_T_INT8; }},
      {"C complex stored as int32", MAT_FT_MAT5, MAT_COMPRESSION_NONE,
       [](std::vector<Var>* v) { (*v)[2].type = MAT_T_INT32; }},
      {"tol an int32", MAT_FT_MAT5, MAT_COMPRESSION_NONE,
       [](std::vector<Var>* v) {
         (*v)[5].cls = MAT_C_INT32;
         (*v)[5].type = MAT_T_INT32;
         (*v)[5].re = {0};
       }},
      // Written as "Q", then renamed in the file (the writer refuses a name twice).
      {"A twice", MAT_FT_MAT5, MAT_COMPRESSION_NONE,
       [](std::vector<Var>* v) { v->push_back(var("Q", {3, 3, 4})); }},
  };
  TempDir dir;
  const std::string reference = dir.file("reference.mat");
  writeFile(reference, descriptorStack());
  const pelzar::MatVariables vars;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Var> v = descriptorStack();
    c.change(&v);
    const std::string path = dir.file("changed.mat");
    writeFile(path, v, c.version, c.compression);
    if (v.back().name == "Q") renameQ(path);
    const pelzar::SystemStack s = pelzar::openMatStack(path, vars);
    EXPECT_EQ(s.file, -1);
    EXPECT_FALSE(s.arrays.matrices[0].re.empty());
    // The same numbers as the file read in place, but for tol where it changed.
    if (std::string(c.what) != "tol an int32") {
      expectSameSystems(s, pelzar::openMatStack(reference, vars));
    } else {
      EXPECT_EQ(host::re(s.system(1).tol.get(), 0, 0), 0.0);
    }
  }
}

TEST(MatStack, ErrorsAsTheWholeReaderGivesThem) {
  // A structure the whole reader's checks refuse, and a misfit between the stacks: the
  // same message whichever way the stack is read.
  TempDir dir;
  std::vector<Var> deeper = descriptorStack();
  deeper[1] = var("B", {3, 2, 5});
  const std::string misfit = dir.file("misfit.mat");
  writeFile(misfit, deeper);
  const std::string cut = dir.file("cut.mat");
  writeFile(cut, descriptorStack());
  ASSERT_EQ(truncate(cut.c_str(), 700), 0);
  const pelzar::MatVariables vars;
  for (const std::string& path : {misfit, cut}) {
    std::string whole, direct;
    try {
      wholeStack(path, vars);
    } catch (const pelzar::InputError& e) {
      whole = e.what();
    }
    try {
      pelzar::openMatStack(path, vars);
    } catch (const pelzar::InputError& e) {
      direct = e.what();
    }
    EXPECT_FALSE(whole.empty()) << path;
    EXPECT_EQ(direct, whole);
  }
}

TEST(MatStack, WindowsOfSystemsGiveWhatEachSystemReadAloneGives) {
  // Runs of systems read a window at a time (windows of one system, of two, of the whole
  // run), from the file and from the stack read whole, and a run asked for from its
  // middle after another: every system byte for byte as SystemStack::system gives it.
  TempDir dir;
  const std::string path = dir.file("stack.mat");
  writeFile(path, {var("A", {3, 3, 7}), var("B", {3, 2, 7}), var("C", {2, 3, 7}, true),
                   var("D", {2, 2}), var("E", {3, 3, 7}), descriptorStack().back()});
  const pelzar::SystemStack direct = pelzar::openMatStack(path, pelzar::MatVariables{});
  ASSERT_GE(direct.file, 0);
  const pelzar::SystemStack whole = wholeStack(path, pelzar::MatVariables{});
  const std::size_t each = direct.systemBytes();
  EXPECT_EQ(each, (9 + 6 + 2 * 6 + 4 + 9) * sizeof(double));
  const std::pair<std::size_t, std::size_t> runs[] = {{0, 3}, {3, 7}, {5, 6}, {1, 7}, {6, 7}};
  int compared = 0;
  for (const pelzar::SystemStack* stack : {&direct, &whole}) {
    for (std::size_t window : {each, 2 * each + 1, 100 * each}) {
      SCOPED_TRACE("window of " + std::to_string(window) + " bytes");
      pelzar::StackReader reader(*stack, window);
      for (const auto& run : runs) {
        for (std::size_t k = run.first; k < run.second; ++k) {
          SCOPED_TRACE("system " + std::to_string(k));
          expectSameSystem(reader.system(k, run.second), direct.system(k));
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 3 * (3 + 4 + 1 + 6 + 1));
}

TEST(MatStack, AFileCutShortUnderTheBatchIsAnError) {
  TempDir dir;
  const std::string path = dir.file("stack.mat");
  writeFile(path, descriptorStack());
  const pelzar::SystemStack s = pelzar::openMatStack(path, pelzar::MatVariables{});
  ASSERT_GE(s.file, 0);
  s.system(3);
  // Cut inside E's stack: A's slices are still there, E's last ones no longer.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(s.parts[4][0] + 3 * 9 * 8)), 0);
  EXPECT_NO_THROW(s.system(2));
  EXPECT_THROW(s.system(3), pelzar::InputError);
  // Read a window at a time: the window of all four no longer reads whole, yet the
  // systems still held are given and the one cut off is the same error.
  pelzar::StackReader reader(s);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NO_THROW(reader.system(k, 4)) << k;
  try {
    reader.system(3, 4);
    ADD_FAILURE() << "system 4 read from a file that no longer holds it";
  } catch (const pelzar::InputError& e) {
    EXPECT_STREQ(e.what(),
                 "the MAT-file no longer holds system 4 (it changed while the batch read it)");
  }
}

}  // namespace
