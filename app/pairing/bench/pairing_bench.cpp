// pairing_qr_svg of a pairing URL against qrcodegen's encode of the same payload alone: the SVG
// text should cost little beside the encoder's mask choice.
#include <benchmark/benchmark.h>

#include <qrcodegen.hpp>

#include "app/pairing/pairing_qr.h"

namespace {

const std::string kPayload = pairing::pairing_payload(
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

void BM_QrcodegenEncodeAlone(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(kPayload.begin(), kPayload.end());
  for (auto _ : state) {
    const std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(bytes)};
    auto qr = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40,
                                                -1, false);
    benchmark::DoNotOptimize(qr);
  }
}
BENCHMARK(BM_QrcodegenEncodeAlone);

void BM_PairingQrSvg(benchmark::State& state) {
  for (auto _ : state) {
    auto svg = pairing::pairing_qr_svg(kPayload);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_PairingQrSvg);

}  // namespace
