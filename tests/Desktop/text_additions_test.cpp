// Text with formats over UTF-16 ranges, the legible key, formats laid over a line edit, the text conveniences
// of fields, labels and text views, the insertion point, and QR codes read back with an independent decoder.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <cstdlib>
#include <vector>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"

using namespace hearthcore::desktop;

namespace {

std::optional<std::string> decode(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                          static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    EXPECT_EQ(result.ecLevel(), "M");
    const auto &bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(AttributedText, MarksTheFirstOccurrenceInUtf16Units) {
    testApplication();
    QFont font("DejaVu Sans"), heavy("DejaVu Sans");
    heavy.setBold(true);
    // The key emoji is two UTF-16 units, so "key" starts at 3.
    const AttributedText text = bold(QStringLiteral("\U0001F511 key key"), QStringLiteral("key"), font, heavy);
    ASSERT_EQ(text.formats.size(), 2);
    EXPECT_EQ(text.formats[0].start, 0);
    EXPECT_EQ(text.formats[0].length, 10);
    EXPECT_EQ(text.formats[1].start, 3);
    EXPECT_EQ(text.formats[1].length, 3);
    EXPECT_TRUE(text.formatAt(3).font().bold());
    EXPECT_FALSE(text.formatAt(7).font().bold());  // the second "key" is left alone

    const AttributedText whole = bold("all", std::nullopt, font, heavy);
    EXPECT_TRUE(whole.formatAt(0).font().bold() && whole.formatAt(2).font().bold());

    const AttributedText marked = color(underline(whole, QStringLiteral("ll")), QStringLiteral("a"), Qt::red);
    EXPECT_TRUE(marked.formatAt(1).fontUnderline());
    EXPECT_FALSE(marked.formatAt(0).fontUnderline());
    EXPECT_EQ(marked.formatAt(0).foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(marked.formatAt(0).font().bold());  // earlier formats kept

    // Case-sensitive, and a part that is not there adds nothing.
    EXPECT_EQ(underline("Key", QStringLiteral("key"), font).formats.size(), 1);
    EXPECT_FALSE(rangeOf("", std::nullopt));
    EXPECT_FALSE(rangeOf("text", QString()));
}

TEST(AttributedText, LegibleKeyColoursEachCharacterByKind) {
    testApplication();
    const AttributedText key = makeKeyLegible("AB12-CD", 13);
    ASSERT_EQ(key.formats.size(), 7);
    for (int at : {0, 1, 5, 6}) EXPECT_EQ(key.formatAt(at).foreground().color(), palette::qlTextPrimary());
    for (int at : {2, 3}) EXPECT_EQ(key.formatAt(at).foreground().color(), palette::qlAccentSecondary());
    EXPECT_EQ(key.formatAt(4).foreground().color(), palette::qlTextSecondary());
    EXPECT_EQ(key.formatAt(4).font().weight(), QFont::Medium);
    EXPECT_EQ(key.formatAt(0).font().weight(), QFont::Bold);
    // A character of two units is one range.
    const AttributedText wide = makeKeyLegible(QStringLiteral("A\U0001F511"), 13);
    ASSERT_EQ(wide.formats.size(), 2);
    EXPECT_EQ(wide.formats[1].length, 2);
}

// How many pixels of the picture are close to the colour.
static int pixelsNear(const QImage &image, const QColor &colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60)
                ++count;
        }
    return count;
}

TEST(AttributedText, FormatsLaidOverAFieldAreDrawnAlsoWhenItIsReadOnly) {
    testApplication();
    QLineEdit field("ABC123");
    field.setReadOnly(true);
    field.resize(160, 30);
    const QColor marked(220, 20, 20);
    QTextCharFormat format;
    format.setForeground(marked);
    setTextFormats(field, {{3, 3, format}});
    EXPECT_TRUE(field.isReadOnly());
    EXPECT_EQ(field.text(), "ABC123");
    EXPECT_GT(pixelsNear(field.grab().toImage(), marked), 5);
    setTextFormats(field, {});
    EXPECT_EQ(pixelsNear(field.grab().toImage(), marked), 0);
}

TEST(TextConveniences, NoneWritesTheEmptyText) {
    testApplication();
    QLineEdit field("old");
    QLabel label("old");
    QTextEdit view;
    setText(view, QString("line one\nline two"));
    EXPECT_EQ(text(view), "line one\nline two");
    setText(field, std::nullopt);
    setText(label, std::nullopt);
    setText(view, std::nullopt);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(label.text(), "");
    EXPECT_EQ(text(view), "");
    setText(field, QString("new"));
    EXPECT_EQ(field.text(), "new");
}

TEST(InsertIndex, FindsThePartitionPoint) {
    const std::pair<std::vector<int>, std::ptrdiff_t> cases[] = {
        {{}, 0}, {{1, 2, 3}, 3}, {{7, 8}, 0}, {{1, 2, 6, 7, 9}, 2}, {{1, 6}, 1},
    };
    for (const auto &[values, expected] : cases) {
        const auto at = insertIndex(values.begin(), values.end(), [](int v) { return v > 5; });
        EXPECT_EQ(at - values.begin(), expected);
    }
}

TEST(QrCode, ReadsBackAsItsText) {
    testApplication();
    const QString cases[] = {
        "otpauth://totp/Quenlock:someone%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Quen%26lock#a+b",
        QStringLiteral("caf\u00e9 \u00a3 \u00ff"),  // Latin-1 beyond ASCII
        QString(201, QChar('S')),
        "x",
    };
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        const auto image = qrCodeImage(text, {300, 300});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(300, 300));
        const QByteArray latin1 = text.toLatin1();
        EXPECT_EQ(decode(*image), std::string(latin1.constData(), static_cast<std::size_t>(latin1.size())));
    }
}

TEST(QrCode, RefusesWhatCannotReadBack) {
    testApplication();
    EXPECT_FALSE(qrCodeImage(QStringLiteral("\u65e5\u672c"), {200, 200}));  // outside Latin-1
    EXPECT_FALSE(qrCodeImage(QStringLiteral("price \u20ac5"), {200, 200}));
    EXPECT_FALSE(qrCodeImage(QString(5000, QChar('x')), {200, 200}));  // too long for any code
    EXPECT_FALSE(qrCodeImage("x", {0, 200}));
}
