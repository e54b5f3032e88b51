#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "watch/change_record.h"

namespace {

// A full notification buffer of short names, decoded as the main thread does after each completion.
void BM_DecodeFullBuffer(benchmark::State& state) {
    using namespace tarvex::watch;
    std::string records;
    std::size_t last = 0;
    int n = 0;
    while (appendChangeRecord(records, last, kActionModified, u"f" + std::u16string(1, u'0' + n % 10))) {
        ++n;
    }
    std::vector<std::uint8_t> buffer(kNotifyBufferSize, 0);
    std::copy(records.begin(), records.end(), buffer.begin());
    std::size_t names = 0;
    for (auto _ : state) {
        decodeNotifications(buffer.data(), buffer.size(),
                            [&names](std::string_view, const std::string& name) { names += name.size(); });
    }
    benchmark::DoNotOptimize(names);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["records_per_buffer"] = n;
}
BENCHMARK(BM_DecodeFullBuffer);

}  // namespace
