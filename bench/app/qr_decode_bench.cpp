// The QR scanner's cost on the UI thread: reading one camera frame of the
// medium preset (1280 by 720) with the system's decoder, with a pairing code
// in it and with none. The scanner reads at most four frames a second.
#include <benchmark/benchmark.h>

#include "login/qr_decoder.h"
#include "qr_frames.h"

namespace {

void decodeFrame(benchmark::State& state, const QStringList& texts) {
  const auto decoder = brimsel::systemQrDecoder();
  const QImage frame = brimsel::testing::qrFrame(texts, 1280, 720);
  if (decoder->decode(frame) != texts) state.SkipWithError("the frame does not read back");
  for (auto _ : state) benchmark::DoNotOptimize(decoder->decode(frame));
}

void BM_QrDecodeFrameWithACode(benchmark::State& state) {
  decodeFrame(state, {"brimsel://pair?server=https%3A%2F%2Fdrive.example&code=bmpc12345"});
}
void BM_QrDecodeFrameWithoutACode(benchmark::State& state) { decodeFrame(state, {}); }

}  // namespace

BENCHMARK(BM_QrDecodeFrameWithACode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrDecodeFrameWithoutACode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
