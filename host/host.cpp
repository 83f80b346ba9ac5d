// Our replacement of the numeric host: arrays, call-scoped zero-filled memory, the
// error call (it throws an exception private to this file, caught where the call
// scope was opened) and the loading of the module.
#include "host.h"

#include <dlfcn.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "identifiers.h"

namespace {

// The host's error call for an allocation that cannot be had.
[[noreturn]] void outOfMemory() {
  hxErrMsgIdAndTxt(identifiers::kOutOfMemory.id, identifiers::kOutOfMemory.message);
}

struct HostError {
  std::string id;
  std::string message;
};

// Removes value from v if it is there (the last match: blocks and arrays are mostly
// released in the reverse order of their creation); true when it was.
template <class T>
bool eraseOne(std::vector<T*>& v, T* value) {
  for (std::size_t k = v.size(); k-- > 0;) {
    if (v[k] == value) {
      v[k] = v.back();
      v.pop_back();
      return true;
    }
  }
  return false;
}

// One open call scope: the blocks and arrays it created and has not seen released. A
// call of the module holds a few dozen at most, so plain lists searched from the end
// cost less than sets (whose every insertion allocates).
struct Scope {
  Scope() {
    blocks.reserve(32);
    arrays.reserve(8);
  }
  std::vector<void*> blocks;
  std::vector<haArray*> arrays;
  host::BlockCount count;
};

// Scopes nest (a kernel test may run inside a call); the innermost one owns new blocks.
using Scopes = std::vector<Scope*>;

// Blocks are taken from malloc (or the pool) and cleared here: glibc's calloc skips its
// per-thread cache and costs several times more for the small blocks a call takes by the
// dozen. Out of line, so that the compiler does not fold malloc and the clearing back
// into calloc. The blocks a call takes are of some hundred bytes to a few KiB: they are
// cleared 128 bytes a step with 16-byte stores (the library's memset clears blocks from
// 2 KiB up with the string instruction, which instruction counts such as callgrind's
// count once per byte), the rest with memset.
__attribute__((noinline)) void clear(void* p, std::size_t bytes) {
#if defined(__SSE2__) && defined(__x86_64__)
  char* at = static_cast<char*>(p);
  const __m128i zero = _mm_setzero_si128();
  for (; bytes >= 128; bytes -= 128, at += 128)
    for (int k = 0; k < 128; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + k), zero);
  for (; bytes >= 16; bytes -= 16, at += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at), zero);
  std::memset(at, 0, bytes);
#else
  std::memset(p, 0, bytes);
#endif
}

// The blocks of haCalloc carry a header before them naming their size class: those of
// up to 64 KiB, once released, are kept for the calls that follow on the same thread (a
// call takes some dozens, of the same sizes as the call before it), a few per class, and
// cleared when taken again. The sanitizer builds keep none, so that a block used after
// its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define PELZAR_KEEP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELZAR_KEEP_BLOCKS 0
#endif
#endif
#ifndef PELZAR_KEEP_BLOCKS
#define PELZAR_KEEP_BLOCKS 1
#endif

constexpr std::size_t kHeader = 16;  // keeps the blocks' 16-byte alignment
constexpr int kSmallestClass = 6, kLargestClass = 16;  // 64 B to 64 KiB
constexpr std::size_t kKeptPerClass = PELZAR_KEEP_BLOCKS ? 32 : 0;

struct BlockPool {
  static constexpr int kClasses = kLargestClass - kSmallestClass + 1;
  // kept[c][0 .. count[c]) are the released blocks of class kSmallestClass + c.
  void* kept[kClasses][kKeptPerClass ? kKeptPerClass : 1] = {};
  std::size_t count[kClasses] = {};
  bool open = true;  // false once the thread's pool is gone
};

// What a thread keeps: its open scopes and its released blocks, looked up once by each
// entry point (in a shared library every lookup of a thread-local variable is a call into
// the loader, and a call takes dozens of blocks). The object itself needs a constructor
// and a destructor, whose guard would be a second lookup each time: the entry points find
// it through a plain thread-local pointer, set when the object is made.
struct ThreadState {
  Scopes scopes;
  BlockPool pool;
  ~ThreadState();
};
thread_local ThreadState* threadStateOf = nullptr;

__attribute__((noinline)) ThreadState& makeThreadState() {
  thread_local ThreadState state;
  threadStateOf = &state;
  return state;
}

ThreadState::~ThreadState() {
  // Blocks released after this (by destructors that run later on the thread) go
  // straight back to malloc: the pool's lists are gone.
  threadStateOf = nullptr;
  pool.open = false;
  for (int c = 0; c < BlockPool::kClasses; ++c) {
    for (std::size_t k = 0; k < pool.count[c]; ++k) std::free(pool.kept[c][k]);
    pool.count[c] = 0;
  }
}

inline ThreadState& threadState() {
  ThreadState* t = threadStateOf;
  return t ? *t : makeThreadState();
}

Scope* currentScope(const Scopes& scopes) { return scopes.empty() ? nullptr : scopes.back(); }
Scope* currentScope() { return currentScope(threadState().scopes); }

// The size class of a block of `bytes` (its capacity 2^class), or 0 above the largest.
int sizeClass(std::size_t bytes) {
  if (bytes > (std::size_t{1} << kLargestClass)) return 0;
  if (bytes <= (std::size_t{1} << kSmallestClass)) return kSmallestClass;
  return 64 - __builtin_clzll(static_cast<unsigned long long>(bytes - 1));
}

void* takeBlock(BlockPool& pool, std::size_t count, std::size_t size) {
  count = std::max<std::size_t>(count, 1);
  size = std::max<std::size_t>(size, 1);
  if (count > (SIZE_MAX - kHeader) / size) outOfMemory();
  const std::size_t bytes = count * size;
  const int c = sizeClass(bytes);
  char* base = nullptr;
  if (c != 0) {
    std::size_t& kept = pool.count[c - kSmallestClass];
    if (kept != 0) {
      base = static_cast<char*>(pool.kept[c - kSmallestClass][--kept]);
    } else {
      base = static_cast<char*>(std::malloc(kHeader + (std::size_t{1} << c)));
    }
    if (base) clear(base + kHeader, bytes);
  } else {
    base = static_cast<char*>(std::calloc(1, kHeader + bytes));
  }
  if (!base) outOfMemory();
  std::memcpy(base, &c, sizeof c);
  return base + kHeader;
}

void giveBack(BlockPool& pool, void* block) {
  char* base = static_cast<char*>(block) - kHeader;
  int c;
  std::memcpy(&c, base, sizeof c);
  if (c != 0 && pool.open) {
    std::size_t& kept = pool.count[c - kSmallestClass];
    if (kept < kKeptPerClass) {
      pool.kept[c - kSmallestClass][kept++] = base;
      return;
    }
  }
  std::free(base);
}

// An array's header and storage are blocks of the thread's pool as well (never blocks of
// a call scope: they are the host's), zero-filled; the tool makes and destroys some
// dozen arrays for each system it answers.
haArray* newArray(haSize rows, haSize cols, bool complex) {
  // rows * cols must not wrap around before it is allocated.
  if (cols != 0 && rows > SIZE_MAX / cols) outOfMemory();
  ThreadState& t = threadState();
  auto* a = static_cast<haArray*>(takeBlock(t.pool, 1, sizeof(haArray)));
  a->dims[0] = rows;
  a->dims[1] = cols;
  std::size_t count = rows * cols;
  try {
    a->realPart = static_cast<double*>(takeBlock(t.pool, count, sizeof(double)));
    if (complex) {
      a->imagPart = static_cast<double*>(takeBlock(t.pool, count, sizeof(double)));
      a->flags = haComplexFlag;
    }
  } catch (...) {
    // The array is no one's yet: release what was had before raising.
    if (a->realPart) giveBack(t.pool, a->realPart);
    giveBack(t.pool, a);
    throw;
  }
  if (Scope* s = currentScope(t.scopes)) s->arrays.push_back(a);
  return a;
}

void releaseScope(Scope& s) {
  BlockPool& pool = threadState().pool;
  for (void* b : s.blocks) giveBack(pool, b);
  s.count.reclaimed = s.blocks.size();
  s.blocks.clear();
}

}  // namespace

extern "C" {

void* haCalloc(std::size_t count, std::size_t size) {
  ThreadState& t = threadState();
  void* p = takeBlock(t.pool, count, size);
  if (Scope* s = currentScope(t.scopes)) {
    s->blocks.push_back(p);
    ++s->count.taken;
  }
  return p;
}

void haFree(void* block) {
  if (!block) return;
  ThreadState& t = threadState();
  for (auto it = t.scopes.rbegin(); it != t.scopes.rend(); ++it) {
    if (eraseOne((*it)->blocks, block)) {
      ++(*it)->count.released;
      break;
    }
  }
  giveBack(t.pool, block);
}

void hxErrMsgIdAndTxt(const char* identifier, const char* message) {
  throw HostError{identifier ? identifier : "", message ? message : ""};
}

haArray* haCreateDoubleMatrix_730(haSize rows, haSize cols, int complexity) {
  return newArray(rows, cols, complexity == haComplex);
}

haArray* haCreateDoubleScalar(double value) {
  haArray* a = newArray(1, 1, false);
  a->realPart[0] = value;
  return a;
}

void haFreeImagIfZero(haArray* array) {
  if (!array || !array->imagPart) return;
  std::size_t count = array->dims[0] * array->dims[1];
  for (std::size_t k = 0; k < count; ++k)
    if (array->imagPart[k] != 0.0) return;
  giveBack(threadState().pool, array->imagPart);
  array->imagPart = nullptr;
  array->flags &= ~haComplexFlag;
}

haSize haGetN(const haArray* array) { return array->dims[1]; }

bool haIsEmpty(const haArray* array) { return array->dims[0] == 0 || array->dims[1] == 0; }

double haGetScalar(const haArray* array) {
  // An empty array has no first element; the host answers 0.0 rather than read past it.
  return haIsEmpty(array) || !array->realPart ? 0.0 : array->realPart[0];
}

}  // extern "C"

namespace host {

void destroyArray(haArray* array) {
  if (!array) return;
  ThreadState& t = threadState();
  for (Scope* s : t.scopes) eraseOne(s->arrays, array);
  if (array->realPart) giveBack(t.pool, array->realPart);
  if (array->imagPart) giveBack(t.pool, array->imagPart);
  giveBack(t.pool, array);
}

ArrayPtr realMatrix(haSize rows, haSize cols, const std::vector<double>& values) {
  ArrayPtr a(newArray(rows, cols, false));
  if (Scope* s = currentScope()) eraseOne(s->arrays, a.get());
  std::copy(values.begin(), values.begin() + std::min(values.size(), rows * cols), a->realPart);
  return a;
}

ArrayPtr complexMatrix(haSize rows, haSize cols, const std::vector<double>& re,
                       const std::vector<double>& im) {
  ArrayPtr a(newArray(rows, cols, true));
  if (Scope* s = currentScope()) eraseOne(s->arrays, a.get());
  std::copy(re.begin(), re.begin() + std::min(re.size(), rows * cols), a->realPart);
  std::copy(im.begin(), im.begin() + std::min(im.size(), rows * cols), a->imagPart);
  return a;
}

ArrayPtr complexMatrix(haSize rows, haSize cols, const std::vector<std::complex<double>>& values) {
  std::vector<double> re(values.size()), im(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    re[k] = values[k].real();
    im[k] = values[k].imag();
  }
  return complexMatrix(rows, cols, re, im);
}

ArrayPtr scalar(double value) { return realMatrix(1, 1, {value}); }

CallResult invoke(void (*body)(void*), void* context) {
  Scope scope;
  Scopes& scopes = threadState().scopes;
  scopes.push_back(&scope);
  CallResult result;
  try {
    body(context);
    result.ok = true;
  } catch (HostError& e) {
    result.id = std::move(e.id);
    result.message = std::move(e.message);
  } catch (...) {
    scopes.pop_back();
    releaseScope(scope);
    for (haArray* a : scope.arrays) destroyArray(a);
    throw;
  }
  scopes.pop_back();
  releaseScope(scope);
  // Arrays created in the scope and not claimed (stored as outputs) are the host's to
  // destroy; the claimed ones were removed from the set by the caller.
  // (The scope is closed: destroyArray leaves its list alone.)
  for (haArray* a : scope.arrays) destroyArray(a);
  result.blocks = scope.count;
  return result;
}

namespace {
struct EntryCall {
  hxEntry entry;
  int nlhs;
  const std::vector<const haArray*>* inputs;
  haArray** slots;
  int slotCount;
};
// Calls take a handful of inputs and outputs: their pointer lists live on the stack up to
// this many, rather than in fresh vectors for each call.
constexpr std::size_t kFewPointers = 8;

// A list of count pointers, all null at first.
template <class T>
class PointerList {
 public:
  explicit PointerList(std::size_t count) {
    if (count > kFewPointers) {
      many_.assign(count, nullptr);
      data_ = many_.data();
    }
  }
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;
  T** data() { return data_; }

 private:
  T* few_[kFewPointers] = {};
  std::vector<T*> many_;
  T** data_ = few_;
};
}  // namespace

CallResult call(hxEntry entry, int nlhs, const std::vector<const haArray*>& inputs) {
  // The host gives the entry room for at least one output, even when nlhs is 0.
  const int slotCount = std::max(nlhs, 1);
  PointerList<haArray> slotList(static_cast<std::size_t>(slotCount));
  haArray** const slots = slotList.data();
  EntryCall c{entry, nlhs, &inputs, slots, slotCount};
  CallResult result = run([&c] {
    // The entry gets a list of its own (it may write to it; the caller's stays as it was).
    const std::size_t count = c.inputs->size();
    PointerList<const haArray> prhs(count);
    std::copy(c.inputs->begin(), c.inputs->end(), prhs.data());
    c.entry(c.nlhs, c.slots, static_cast<int>(count), prhs.data());
    // Claim the outputs before the scope destroys unclaimed arrays.
    for (int k = 0; k < c.slotCount; ++k)
      if (c.slots[k]) eraseOne(currentScope()->arrays, c.slots[k]);
  });
  if (result.ok) {
    result.outputs.reserve(static_cast<std::size_t>(slotCount));
    for (int k = 0; k < slotCount; ++k) result.outputs.emplace_back(slots[k]);
  }
  return result;
}

hxEntry loadModule(const std::string& path, std::string* error) {
  // Lazy binding: the libraries under the module (SLICOT, LAPACK, the BLAS, the Fortran
  // runtime) bind the routines they call as they first call them, rather than all of
  // their some 4 700 references at once (a fifth of the cost of loading them). The
  // module itself is linked to bind its own references at the load, which a library
  // lacking one of them still refuses.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = dlerror();
    return nullptr;
  }
  void* symbol = dlsym(handle, "hxFunction");
  if (!symbol) {
    if (error) *error = path + ": no entry hxFunction";
    return nullptr;
  }
  return reinterpret_cast<hxEntry>(symbol);
}

std::size_t blocksHeld() {
  Scope* s = currentScope();
  return s ? s->blocks.size() : 0;
}

}  // namespace host
