// The least workspace lengths the reduction routines document, written once for two
// uses: in double by the gateway's size check (so that nothing wraps around) and in
// 32-bit integers by the calls, which never pass a queried length below them.
#pragma once

#include <algorithm>

// ab08nd: max(1, min(p,m) + max(3m-1, n), min(p,n) + max(3p-1, n+p, n+m),
// min(m,n) + max(3m-1, n+m)).
template <class T>
T ab08ndLeastWork(T n, T m, T p) {
  return std::max({T(1), std::min(p, m) + std::max(T(3) * m - T(1), n),
                   std::min(p, n) + std::max({T(3) * p - T(1), n + p, n + m}),
                   std::min(m, n) + std::max(T(3) * m - T(1), n + m)});
}

// ag08bd with EQUIL = 'N' and L = n: max(n+p, m+n)*(m+n) + max(1, 5*max(n+p, m+n)).
template <class T>
T ag08bdLeastWork(T n, T m, T p) {
  const T r = std::max(n + p, m + n);
  return r * (m + n) + std::max(T(1), T(5) * r);
}

// ab8nxz (complex workspace, in elements): max(1, min(p,m) + max(3m-1, n),
// min(p,n) + max(3p-1, n+p, n+m)).
template <class T>
T ab8nxzLeastWork(T n, T m, T p) {
  return std::max({T(1), std::min(p, m) + std::max(T(3) * m - T(1), n),
                   std::min(p, n) + std::max({T(3) * p - T(1), n + p, n + m})});
}
