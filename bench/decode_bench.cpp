/*
 * Benchmarks parsing of one Windows change-notification buffer. A 64 KB buffer is filled once with
 * chained records in the extended layout, each naming a file of two 16-bit characters.
 * parseNotifyRecords then parses the whole buffer on every iteration, and the item count reports
 * records parsed.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "watch/change.h"
#include "watch/win/notify_records.h"

namespace {

// Writes v little-endian, lowest byte first, into four bytes starting at `at`.
void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A full 64 KB buffer of the Windows reader with short names in the extended layout, parsed as the reader
// does after each completion.
void BM_ParseFullBuffer(benchmark::State& state) {
    using namespace tarvex::watch;
    constexpr std::size_t kSize = 64 * 1024;
    constexpr std::size_t kRecord = (kExtRecordHeaderSize + 4 + 7) / 8 * 8;
    std::vector<std::uint8_t> buffer(kSize, 0);
    std::size_t n = 0;
    for (std::size_t at = 0; at + kRecord <= kSize; at += kRecord, ++n) {
        // Each record's next-entry offset is kRecord while another whole record still fits after
        // it. The last one gets 0, which ends the chain.
        putU32(buffer, at, at + 2 * kRecord <= kSize ? static_cast<std::uint32_t>(kRecord) : 0);
        putU32(buffer, at + 4, kActionModified);
        // A name length of 4 bytes holds two 16-bit characters: 'f' and a digit. Their high bytes
        // stay zero from the buffer's initialization.
        putU32(buffer, at + kExtOffsetNameLength, 4);
        buffer[at + kExtRecordHeaderSize] = 'f';
        buffer[at + kExtRecordHeaderSize + 2] = static_cast<std::uint8_t>('0' + n % 10);
    }
    std::vector<NotifyRecord> records;
    for (auto _ : state) {
        // clear keeps the vector's capacity, so later iterations reuse the storage.
        records.clear();
        parseNotifyRecords(buffer.data(), buffer.size(), true, records);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["records_per_buffer"] = static_cast<double>(n);
}
BENCHMARK(BM_ParseFullBuffer);

}  // namespace
