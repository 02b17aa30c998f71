// Acquire and release of a statement and of a read-only query through the
// store bridge (MDSStatement.acqStm and relStm, MDSQuery.acqQry and relQry)
// beside the same store calls on the same session from C++, in a JVM this
// program starts over the test pair (bench/jmr/AcquireCost.java sets the
// store up and runs each side). Nothing else holds the table, so each
// round ties it and opens its files, and unties and closes them again:
// the cost a service pays that acquires a statement per request. The goal
// is 0.2 ms a round or less on either side.
//
// ./bench/kyo_bench_jmr_acquire in a Release build with tests.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace {

JavaVM* g_vm = nullptr;
JNIEnv* g_env = nullptr;
jclass g_cost = nullptr;

bool StartJvm() {
  std::string classPath = std::string("-Djava.class.path=") + KYO_BENCH_CLASS_PATH;
  std::string libraryPath = std::string("-Djava.library.path=") + KYO_BENCH_LIBRARY_DIR;
  JavaVMOption options[] = {{classPath.data(), nullptr}, {libraryPath.data(), nullptr}};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = static_cast<jint>(std::size(options));
  args.options = options;
  if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&g_env), &args) != JNI_OK) return false;
  const jclass local = g_env->FindClass("AcquireCost");
  if (local == nullptr) return false;
  g_cost = static_cast<jclass>(g_env->NewGlobalRef(local));
  return true;
}

// A pending Java exception, described and cleared: true when there was one.
bool Thrown() {
  if (!g_env->ExceptionCheck()) return false;
  g_env->ExceptionDescribe();
  g_env->ExceptionClear();
  return true;
}

// Runs AcquireCost's `name` (no arguments, no result).
bool Run(const char* name) {
  const jmethodID method = g_env->GetStaticMethodID(g_cost, name, "()V");
  if (method != nullptr) g_env->CallStaticVoidMethod(g_cost, method);
  return !Thrown() && method != nullptr;
}

// One acquire and release a round, through AcquireCost's `side`, which
// takes the number of rounds and answers 0.
void Acquire(benchmark::State& state, const char* side) {
  const jmethodID method = g_env->GetStaticMethodID(g_cost, side, "(I)I");
  if (method == nullptr) {
    Thrown();
    state.SkipWithError(side);
    return;
  }
  for (auto _ : state) {
    if (g_env->CallStaticIntMethod(g_cost, method, 1) != 0 || Thrown()) {
      state.SkipWithError(side);
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartJvm() || !Run("open")) {
    std::fprintf(stderr, "no JVM or no store: build kyo_bench_jmr_acquire with kyor0103_test\n");
    return 1;
  }
  for (const auto& [name, side] : {std::pair{"Acquire/Statement/Bridge", "statementsByBridge"},
                                   std::pair{"Acquire/Statement/Cpp", "statementsByStore"},
                                   std::pair{"Acquire/Query/Bridge", "queriesByBridge"},
                                   std::pair{"Acquire/Query/Cpp", "queriesByStore"}}) {
    benchmark::RegisterBenchmark(name, Acquire, side)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const bool closed = Run("close");
  g_vm->DestroyJavaVM();
  return closed ? 0 : 1;
}
