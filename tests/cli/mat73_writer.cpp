// Writes the descriptor system of the MAT-file class tests with matio, at level 5 or
// 7.3: mat73_writer PATH 5|73 [sparse]. A = [-2 1 0; 1 -3 1; 0 1 -4] (sparse when asked),
// E = diag(1, 2, 3), B = e1, C = [1 1 1], D = 1.
#include <matio.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  mat_t* mat =
      Mat_CreateVer(argv[1], nullptr, std::strcmp(argv[2], "73") == 0 ? MAT_FT_MAT73 : MAT_FT_MAT5);
  if (!mat) return 1;
  double a[9] = {-2, 1, 0, 1, -3, 1, 0, 1, -4}, e[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  double b[3] = {1, 0, 0}, c[3] = {1, 1, 1}, d[1] = {1};
  struct {
    const char* name;
    std::size_t rows, cols;
    double* data;
  } vars[] = {{"A", 3, 3, a}, {"B", 3, 1, b}, {"C", 1, 3, c}, {"D", 1, 1, d}, {"E", 3, 3, e}};
  // With "sparse", A as a sparse matrix (its seven nonzeros by column).
  const bool sparse = argc == 4 && std::strcmp(argv[3], "sparse") == 0;
  double nonzeros[7] = {-2, 1, 1, -3, 1, 1, -4};
  mat_uint32_t ir[7] = {0, 1, 0, 1, 2, 1, 2}, jc[4] = {0, 2, 5, 7};
  mat_sparse_t sparseA{7, ir, 7, jc, 4, 7, nonzeros};
  for (const auto& v : vars) {
    std::size_t dims[2] = {v.rows, v.cols};
    const bool asSparse = sparse && v.data == a;
    matvar_t* var = Mat_VarCreate(v.name, asSparse ? MAT_C_SPARSE : MAT_C_DOUBLE, MAT_T_DOUBLE, 2,
                                  dims, asSparse ? static_cast<void*>(&sparseA) : v.data, 0);
    if (!var || Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE) != 0) return 1;
    Mat_VarFree(var);
  }
  Mat_Close(mat);
  return 0;
}
