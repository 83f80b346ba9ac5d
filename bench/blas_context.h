// Records in the benchmark context which BLAS/LAPACK shared objects the process has
// loaded, so every table says what it measured.
#pragma once

#include <benchmark/benchmark.h>
#include <link.h>

#include <string>

inline void addBlasContext() {
  std::string libs;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("blas") != std::string::npos || name.find("lapack") != std::string::npos ||
            name.find("slicot") != std::string::npos) {
          auto* out = static_cast<std::string*>(data);
          if (!out->empty()) *out += " ";
          *out += name;
        }
        return 0;
      },
      &libs);
  benchmark::AddCustomContext("blas_libraries", libs);
}
