// The profile page's QR code as the shell draws it: the SVG text that the application writes,
// applied to a real "nativesvg" element at the page's size, grabbed and read like a camera
// frame, gives the pairing URL back.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "app/pairing/pairing_qr.h"
#include "shell/renderer/elements/native_svg_element.h"
#include "shell/testing/renderer_fixture.h"
#include "zarnit-core/zarnit.h"

namespace shell {
namespace {

using testing::C;

class PairingQrContractTest : public testing::RendererFixture {
 protected:
  // The element's widget grabbed as an 8-bit grey camera frame.
  zarnit::CameraFrame grabGrey(core::ElementId id) {
    const QImage image =
        view<NativeSvgHostView>(id)->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const auto width = static_cast<uint32_t>(image.width());
    const auto height = static_cast<uint32_t>(image.height());
    std::vector<uint8_t> luma(std::size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
      const uchar* row = image.constScanLine(static_cast<int>(y));
      std::copy(row, row + width, luma.begin() + std::ptrdiff_t(y) * width);
    }
    return zarnit::CameraFrame::luma8(std::move(luma), width, height);
  }
};

TEST_F(PairingQrContractTest, TheDrawnCodeReadsBackAsThePairingUrl) {
  struct Case {
    std::string session;
    int size;  // the element's square box
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 240},  // the page
      {"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210", 245},  // 1:1
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef ", 400},
  };
  const zarnit::Zarnit zarnit;
  core::ElementId id = 1;
  for (const auto& c : cases) {
    const std::string payload = pairing::pairing_payload(c.session);
    const auto svg = pairing::pairing_qr_svg(payload);
    ASSERT_TRUE(svg.ok());
    apply({C::CreateNativeSvg{id}, C::ApplyLayout{id, 0, 0, float(c.size), float(c.size)},
           C::AttributeNativeSvgSvg{id, svg.value()}});
    ASSERT_TRUE(view<NativeSvgHostView>(id)->cachedDoc().has_value());
    EXPECT_EQ(zarnit.decode_qr(grabGrey(id)), payload) << c.size;
    ++id;
  }
}

}  // namespace
}  // namespace shell
