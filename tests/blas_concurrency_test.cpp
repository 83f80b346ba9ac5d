// Requests made on several threads at once give, bit for bit, the answers of the same
// requests made one after another, through the plug-in loaded as a host loads it, on
// whatever BLAS the process is bound to (CI runs this under each BLAS Debian offers).
// The systems have 150 states, enough for the BLAS to use its internal buffers; with
// m = p = 3 and D = I each has 150 finite zeros. Where the module's BLAS cannot take
// concurrent callers, the requests take turns, as every host of the module must.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "blas_info.h"
#include "host.h"

namespace {

constexpr haSize kStates = 150, kPorts = 3;

struct Request {
  std::vector<host::ArrayPtr> arrays;
  std::vector<const haArray*> inputs() const {
    std::vector<const haArray*> v;
    for (const auto& a : arrays) v.push_back(a.get());
    return v;
  }
};

host::ArrayPtr randomMatrix(std::mt19937_64& gen, haSize rows, haSize cols, bool complex,
                            bool identity = false) {
  std::normal_distribution<double> normal;
  std::vector<double> re(rows * cols), im(rows * cols);
  for (haSize k = 0; k < rows * cols; ++k) {
    re[k] = identity ? (k % (rows + 1) == 0 ? 1.0 : 0.0) : normal(gen);
    im[k] = identity ? 0.0 : normal(gen);
  }
  return complex ? host::complexMatrix(rows, cols, re, im) : host::realMatrix(rows, cols, re);
}

// kind 0: real standard, 1: real descriptor (a random, hence invertible, E), 2: complex.
Request makeRequest(std::mt19937_64& gen, int kind) {
  const bool complex = kind == 2;
  Request r;
  r.arrays.push_back(randomMatrix(gen, kStates, kStates, complex));
  r.arrays.push_back(randomMatrix(gen, kStates, kPorts, complex));
  r.arrays.push_back(randomMatrix(gen, kPorts, kStates, complex));
  r.arrays.push_back(randomMatrix(gen, kPorts, kPorts, complex, true));
  r.arrays.push_back(kind == 1 ? randomMatrix(gen, kStates, kStates, false)
                               : host::realMatrix(0, 0));
  r.arrays.push_back(host::scalar(0.0));
  return r;
}

// The answer as raw bytes: zeros (real and imaginary storage) and rank.
struct Answer {
  bool ok = false;
  haSize count = 0;
  std::vector<unsigned char> bytes;
};

Answer answerOf(const host::CallResult& r) {
  Answer a;
  a.ok = r.ok;
  if (!r.ok) return a;
  const haArray* z = r.outputs.at(0).get();
  a.count = z->dims[0] * z->dims[1];
  auto append = [&](const double* p, haSize n) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    a.bytes.insert(a.bytes.end(), b, b + n * sizeof(double));
  };
  append(z->realPart, a.count);
  if (z->imagPart) append(z->imagPart, a.count);
  append(r.outputs.at(1)->realPart, 1);
  return a;
}

TEST(ConcurrentRequests, GiveTheSequentialBytesOnThisBlas) {
  std::string error;
  hxEntry entry = host::loadModule(PELZAR_MODULE_PATH, &error);
  ASSERT_NE(entry, nullptr) << error;
  const host::BlasInfo blas = host::blasOfModule(entry);
  ASSERT_FALSE(blas.libraries.empty()) << blas.summary;
  std::cout << "BLAS: " << blas.summary << "\n";

  std::mt19937_64 gen(150);
  std::vector<Request> requests;
  for (int k = 0; k < 18; ++k) requests.push_back(makeRequest(gen, k % 3));
  std::vector<Answer> sequential;
  for (const Request& r : requests)
    sequential.push_back(answerOf(host::call(entry, 2, r.inputs())));
  for (std::size_t k = 0; k < requests.size(); ++k) {
    ASSERT_TRUE(sequential[k].ok) << k;
    ASSERT_EQ(sequential[k].count, kStates) << "request " << k << " (kind " << k % 3 << ")";
  }

  // Each request twice, on 6 threads at once.
  const std::size_t tasks = 2 * requests.size(), threads = 6;
  std::vector<Answer> concurrent(tasks);
  std::mutex turns;
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (std::size_t k = t; k < tasks; k += threads) {
        std::unique_lock<std::mutex> turn(turns, std::defer_lock);
        if (!blas.concurrentCalls) turn.lock();
        concurrent[k] = answerOf(host::call(entry, 2, requests[k % requests.size()].inputs()));
      }
    });
  for (auto& th : pool) th.join();

  std::size_t wrong = 0;
  for (std::size_t k = 0; k < tasks; ++k) {
    const Answer& want = sequential[k % requests.size()];
    const bool same = concurrent[k].ok && concurrent[k].bytes == want.bytes;
    wrong += !same;
    EXPECT_TRUE(same) << "request " << k % requests.size() << " (kind " << k % 3 << ")";
  }
  EXPECT_EQ(wrong, 0u) << "of " << tasks << " concurrent answers";
}

}  // namespace
