// A call through a class's table of hookable operations against a plain C++ virtual call doing the same
// work, on one thread and on four threads at once. Each thread calls its own object; the four share the
// class and its table, as the screens of an application share their classes. The CPU column is the time
// per call on a thread, so the 4-thread rows should match the 1-thread rows when calls do not contend.
#include <benchmark/benchmark.h>

#include <memory>

#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace bench {

class Counter : public kit::Object {
    KIT_OBJECT(Counter, kit::Object)
public:
    using Step = kit::runtime::Op<Counter, "step:", int(int)>;
    int step(int by) { return kit::runtime::invoke<Step>(*this, by); }

    // Out of line, so that the baseline is a real indirect call as for a class's virtual member.
    [[gnu::noinline]] virtual int virtualStep(int by) { return m_count += by; }

private:
    Counter() = default;
    int stepBody(int by) { return m_count += by; }
    int m_count = 0;
};

KIT_DEFINE_CLASS_WITH_METHODS(Counter, "BenchCounter", [](const kit::runtime::Class& cls) {
    kit::runtime::addMethod<Counter::Step>(cls, [](Counter& self, int by) { return self.stepBody(by); });
})

}  // namespace bench

namespace {

void VirtualCall(benchmark::State& state) {
    auto counter = bench::Counter::create();
    bench::Counter* target = counter.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);  // keeps the compiler from seeing the dynamic type
        benchmark::DoNotOptimize(target->virtualStep(1));
    }
}

void HookableCall(benchmark::State& state) {
    auto counter = bench::Counter::create();
    bench::Counter* target = counter.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(target->step(1));
    }
}

BENCHMARK(VirtualCall)->Threads(1)->Threads(4);
BENCHMARK(HookableCall)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
