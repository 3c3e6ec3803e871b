// The battery-alert window as the helper opens it for a device: its rules
// read from the real battery-alert storage (the preference on real settings
// files), changed by clicks and typing, saved by Done and found stored;
// Cancel stores nothing; the device's name is plain text; its look.

#include "WexUI/Qt/BatteryAlertsWindow.hpp"

#include "WexCore/tests/BatteryAlertStorageFixture.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace WexUI {
namespace {

using WexFoundation::Battery;
using Kind = BatteryAlertsEditor::Kind;
using Style = BatteryAlertsEditor::Style;

// The knowledge entry, the stored description and the device all carry this id, so the three
// describe one model.
constexpr std::int64_t kBudsProductID = 0x2001;

// Buds with a case: low (15 %) and charged (90 %) alerts for the buds and the case.
WexFoundation::DeviceCharacteristicsMap budsKnowledge() {
    using WexFoundation::BatteryAlertCapability;
    using WexFoundation::FiniteDouble;
    WexFoundation::DeviceCharacteristicsMap map;
    WexFoundation::HeadsetProperties buds;
    buds.hasChargingCase = true;
    buds.productID = kBudsProductID;
    map.headsets["Buds1,1"] = buds;
    const BatteryAlertCapability both{.lowBattery = BatteryAlertCapability::Alert{FiniteDouble(0.15)},
                                      .charged = BatteryAlertCapability::Alert{FiniteDouble(0.9)}};
    // The keys join kind, model and battery position. There is no entry for the main battery,
    // which is why the window test expects no rule for it.
    map.batteryAlertCapabilities =
        std::map<std::string, BatteryAlertCapability>{{"headset-Buds1,1-leftBud", both}, {"headset-Buds1,1-case", both}};
    return map;
}

// Joins real alert storage with a fake registry and in-memory knowledge that all know the same
// headset, "B1". Tests build an editor from them, drive a window over it, and then read the
// storage directly, so a result does not depend on what the window itself claims.
class BatteryAlertsWindowTest : public AlertStorageTesting::BatteryAlertStorageTest {
protected:
    BatteryAlertsWindowTest() {
        // The members below are initialised before this body runs, so the storage and the registry
        // are ready to use here.
        storage->activate();
        registry.descriptions.push_back(WexFoundation::DeviceDescription::make(
            WexFoundation::DeviceSource::local(), "B1", WexFoundation::DeviceKind::headset, "Ann's <b>Buds</b>", "Buds1,1",
            std::nullopt, kBudsProductID, WexBase::Data{1, 2, 3, 4, 5, 6}));
    }

    // Kind, id, model, product id and address repeat those of the description registered in the
    // constructor, so both stand for the same device.
    WexFoundation::Device device() const {
        return {.kind = WexFoundation::DeviceKind::headset, .id = "B1", .productId = kBudsProductID, .model = "Buds1,1",
                .address = WexBase::Data{1, 2, 3, 4, 5, 6}};
    }

    // make() gives either an editor or the reason for a refusal. An unexpected reason is recorded
    // as a failure first, since std::get then throws and would end the test without showing it.
    // Every call reads the storage afresh, which the reopening step relies on.
    BatteryAlertsEditor editor() {
        auto made = BatteryAlertsEditor::make(device(), registry, knowledge, storage);
        if (auto* reason = std::get_if<std::string>(&made)) ADD_FAILURE() << *reason;
        return std::get<BatteryAlertsEditor>(std::move(made));
    }

    // Looks the configuration up by the target made from the registered description. The result is
    // empty until something has been saved for it.
    std::optional<WexFoundation::ModernBatteryAlertConfiguration> stored() {
        return storage->existingConfiguration(batteryAlertTarget(registry.descriptions.front(), registry));
    }

    // The last-used presentations come from an app-group suite of the test's own.
    WexBase::SharedInstance<platform::defaults::Defaults>::ScopedOverride groupDefaults =
        WexFoundation::wexloGroupDefaultsInstance().install(
            platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), root() / "Group"));
    // Declared after groupDefaults, so the override is installed before the storage is made and is
    // removed after the storage is gone.
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage = makeStorage();
    FakeDeviceDescriptionsStorageManager registry;
    WexFoundation::InMemoryDeviceKnowledgeManager knowledge{budsKnowledge()};
};

// Finds a rule's widget by its object name: the prefix tells check box from spin box, the suffix
// comes from kind and position. The result is null when the window has no such rule, so check it
// before use unless the rule is certain.
template <class T>
T* part(QWidget& window, const char* prefix, Kind kind, Battery::Position position) {
    return WexTesting::find<T>(&window, QString(prefix) + QString::fromStdString(BatteryAlertsWindow::objectSuffix(kind, position)));
}

TEST_F(BatteryAlertsWindowTest, ARuleChangedAndSavedIsStoredForTheDevice) {
    BatteryAlertsWindowPresenter windows;
    ASSERT_TRUE(windows.show(editor()));
    auto* window = windows.window("B1");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); }));
    bool saved = false;
    // The callback gets true after Done and false after Cancel. Starting from false makes the
    // change to true a proof that Done was reported.
    window->setFinished([&](bool done) { saved = done; });

    // The buds and the case each have a low-battery and a charged rule, off at their defaults.
    auto* budsLow = part<QCheckBox>(*window, "batteryAlertRule.", Kind::lowBattery, Battery::Position::leftBud);
    auto* budsLevel = part<QSpinBox>(*window, "batteryAlertLevel.", Kind::lowBattery, Battery::Position::leftBud);
    ASSERT_NE(budsLow, nullptr);
    ASSERT_NE(budsLevel, nullptr);
    EXPECT_FALSE(budsLow->isChecked());
    EXPECT_FALSE(budsLevel->isEnabled());
    // The knowledge holds fractions and the window shows whole percents: 0.15 reads as 15, and 0.9
    // for the case as 90.
    EXPECT_EQ(budsLevel->value(), 15);
    EXPECT_EQ(part<QSpinBox>(*window, "batteryAlertLevel.", Kind::charged, Battery::Position::chargingCase)->value(), 90);
    EXPECT_EQ(part<QCheckBox>(*window, "batteryAlertRule.", Kind::lowBattery, Battery::Position::main), nullptr);

    WexTesting::click(budsLow);
    ASSERT_TRUE(WexTesting::waitFor([&] { return budsLevel->isEnabled(); }));
    // Selecting the old text makes the typed digits replace "15". Without it they would be
    // inserted into the existing number.
    budsLevel->selectAll();
    QTest::keyClicks(budsLevel, "25");
    auto* style = WexTesting::find<QComboBox>(window, "batteryAlertStyle.low");
    ASSERT_NE(style, nullptr);
    // The entry is found by its enum value, so the test depends neither on the order of the list
    // nor on its wording.
    style->setCurrentIndex(style->findData(static_cast<int>(Style::macOS)));
    EXPECT_EQ(stored(), std::nullopt) << "nothing is stored before Done";

    WexTesting::click(WexTesting::find<QPushButton>(window, "batteryAlertsDone"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return saved; }));
    // The typed 25 comes back as the fraction 0.25. The case's rule was left alone, yet it is
    // stored too, switched off, so the configuration holds untouched rules as well.
    const auto configuration = stored();
    ASSERT_TRUE(configuration.has_value());
    const auto& low = configuration->lowBatteryAlerts();
    ASSERT_TRUE(low.contains(Battery::Position::leftBud));
    EXPECT_TRUE(low.at(Battery::Position::leftBud).isEnabled());
    EXPECT_DOUBLE_EQ(low.at(Battery::Position::leftBud).value(), 0.25);
    EXPECT_FALSE(low.at(Battery::Position::chargingCase).isEnabled());
    EXPECT_EQ(configuration->lowBatteryAlertPresentation().visualStyle, Style::macOS);
    EXPECT_TRUE(configuration->target().address().stringRepresentation() == "01:02:03:04:05:06");

    // Opened again, the window shows what is stored.
    auto again = editor();
    // A second editor built from the same storage must turn 0.25 back into 25 percent, which
    // covers the way back from fraction to percent.
    const auto rule = std::find_if(again.rules().begin(), again.rules().end(), [](const auto& rule) {
        return rule.kind == Kind::lowBattery && rule.position == Battery::Position::leftBud;
    });
    ASSERT_NE(rule, again.rules().end());
    EXPECT_TRUE(rule->isEnabled);
    EXPECT_EQ(rule->percent, 25);
    EXPECT_EQ(again.style(Kind::lowBattery), Style::macOS);
}

TEST_F(BatteryAlertsWindowTest, CancelStoresNothingAndADeviceWithoutAlertsIsRefused) {
    BatteryAlertsWindow window(editor());
    // Starts true, the opposite of what Cancel reports, so the wait below ends only when the
    // callback has really run.
    bool saved = true;
    window.setFinished([&](bool done) { saved = done; });
    window.show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    // Changes a rule first: with nothing edited, an empty storage would prove little about Cancel.
    WexTesting::click(part<QCheckBox>(window, "batteryAlertRule.", Kind::charged, Battery::Position::chargingCase));
    WexTesting::click(WexTesting::find<QPushButton>(&window, "batteryAlertsCancel"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !saved; }));
    EXPECT_EQ(stored(), std::nullopt);

    // A copy with another id, model and address and no product id. The knowledge lists alert
    // capabilities for Buds1,1 alone, so nothing matches and make() answers with a reason instead
    // of an editor.
    auto speaker = device();
    speaker.id = "S1";
    speaker.model = "Speaker1,1";
    speaker.productId.reset();
    speaker.address = WexBase::Data{9, 9, 9, 9, 9, 9};
    const auto refused = BatteryAlertsEditor::make(speaker, registry, knowledge, storage);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_NE(std::get<std::string>(refused).find("not supported"), std::string::npos) << std::get<std::string>(refused);
}

TEST_F(BatteryAlertsWindowTest, TheDeviceNameIsPlainTextAndTheWindowLooksAsDesigned) {
    BatteryAlertsWindow window(editor());
    // The width is fixed and the height follows the content, which gives the picture compared
    // below a repeatable size.
    window.resize(360, window.sizeHint().height());
    window.show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    const auto* name = WexTesting::find<QLabel>(&window, "batteryAlertsDeviceName");
    ASSERT_NE(name, nullptr);
    // The registered name contains tags on purpose. Finding them unchanged in the text, together
    // with the plain text format, shows that they are displayed and not interpreted.
    EXPECT_TRUE(name->text().contains("Ann's <b>Buds</b>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    WexTesting::expectPlainTextOnly(&window);
    WexTesting::expectMatchesGolden(window.grab().toImage(), "battery-alerts-window");
}

} // namespace
} // namespace WexUI
