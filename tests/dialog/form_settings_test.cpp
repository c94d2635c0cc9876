/*
 * Checks how a form's bounds, window state and handler-written values travel to a registry, XML or
 * ini store and back. Building a TTestForm runs the load inside its constructor, and destroying it
 * runs the save, so the tests control both through object lifetime and read the store afterwards.
 * The describe callback stands between creation and load: whatever a test wants the load to see
 * must be set there. Locals captured by the handlers are declared before the form, because the
 * handlers run again while it is destroyed.
 */
#include "common/ConfigHome.h"
#include "common/RegistryPeek.h"
#include "ini/RegistryIniFile.h"
#include "platform/Errors.h"
#include "settings/JFormSettings.h"
#include "settings/JXMLIni.h"

#include "forms/Application.h"
#include "forms/Testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace tavik {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A form as the platform builds one: components set up from its description, then Loaded().
class TTestForm : public TForm {
public:
    // The designed bounds are set before describe, so a test can read or replace them there.
    // FinishLoading has to come last: it triggers the load, which needs the store name, the Save
    // set and the handlers that describe assigns.
    explicit TTestForm(const std::function<void(TTestForm&, TJFormSettings&)>& describe)
        : Settings(new TJFormSettings(this)) {
        SetLeft(10);
        SetTop(20);
        SetWidth(300);
        SetHeight(200);
        describe(*this, *Settings);
        FinishLoading();
    }
    // DoDestroy triggers the save and is called here while the object is still a TTestForm. Once a
    // base destructor runs, a virtual call to ClassName no longer reaches the override below,
    // which supplies the section name TfrmTest.
    ~TTestForm() override { DoDestroy(); }
    std::string ClassName() const override { return "TfrmTest"; }

    TJFormSettings* Settings;
};

class FormSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tavik::testing::EnsureApplication(); }

    // Googletest builds a new fixture object for each test, so each test gets its own Dir.
    test::TConfigHome Dir;
};

const TJSaveSettings AllFive{jHeight, jWidth, jLeft, jTop, jWindowState};

TEST_F(FormSettingsTest, SaveSettingsHoldsTheFiveMembersInOneByte) {
    EXPECT_EQ(AllFive.Bits(), 0x1F);
    // jLeft is bit 2 and jWindowState bit 4, hence 4 + 16 = 20.
    EXPECT_EQ((TJSaveSettings{jLeft, jWindowState}.Bits()), 4 + 16);
    TJSaveSettings none;
    EXPECT_TRUE(none.Empty());
    none.Include(jTop);
    EXPECT_TRUE(none.Contains(jTop));
    EXPECT_FALSE(none.Contains(jHeight));
    static_assert(sizeof(TJSaveSettings) == 1);
}

TEST_F(FormSettingsTest, MaximizedFormStoresNormalBoundsAndComesBackMaximized) {
    auto describe = [](TTestForm&, TJFormSettings& settings) {
        settings.Save = AllFive;
        settings.IniFile = "REG:Software\\Velquist\\AutoUpdate";
        // The handler extends the name in place, so the store becomes the Tavik.exe subkey that is
        // opened directly further down.
        settings.OnGetIniFileName = [](TObject*, std::string& name) { name += "\\Tavik.exe"; };
        settings.OnSaveSettings = [](TObject*, std::string section, TCustomIniFile& ini) {
            ini.WriteBool(section, "AutoScan", true);
        };
    };
    auto* first = new TTestForm(describe);
    first->Show();
    first->SetLeft(100);
    first->SetTop(80);
    first->SetWidth(315);
    first->SetHeight(252);
    // Maximizing comes after the bounds are set, so the save must find the normal bounds and not
    // the size of the maximized window.
    first->SetWindowState(TWindowState::wsMaximized);
    TApplication::ProcessMessages();
    ASSERT_EQ(first->WindowState(), TWindowState::wsMaximized);
    // The destructor saves, so the registry can be read from here on.
    delete first;

    TRegistryIniFile ini("Software\\Velquist\\AutoUpdate\\Tavik.exe");
    TStrings values;
    ini.ReadSectionValues("TfrmTest", values);
    // Wine's registry lists values sorted by name; the write order shows in the hive file, where there is
    // one.
    EXPECT_THAT(values, ::testing::UnorderedElementsAre("WindowState=2", "Left=100", "Top=80", "Width=315",
                                                        "Height=252", "AutoScan=1"));
    if (std::filesystem::exists(Dir.HivePath())) {
        const std::string hive = Dir.Read(test::TConfigHome::HiveName);
        // The numbers are stored as hexadecimal dwords: 100 is 64, 80 is 50, 315 is 13b and 252 is
        // fc. The value from WriteBool is stored as the string "1" instead.
        EXPECT_THAT(hive,
                    HasSubstr("[HKEY_CURRENT_USER\\Software\\Velquist\\AutoUpdate\\Tavik.exe\\TfrmTest]\n"
                              "\"WindowState\"=dword:00000002\n\"Left\"=dword:00000064\n"
                              "\"Top\"=dword:00000050\n\"Width\"=dword:0000013b\n\"Height\"=dword:000000fc\n"
                              "\"AutoScan\"=\"1\"\n"));
    }

    // The second form starts from the designed 10, 20, 300 and 200, so the bounds checked below
    // can only come from the store.
    TTestForm second(describe);
    second.Show();
    TApplication::ProcessMessages();
    EXPECT_EQ(second.WindowState(), TWindowState::wsMaximized);
    second.ShowNormal();
    EXPECT_EQ(second.Left(), 100);
    EXPECT_EQ(second.Top(), 80);
    EXPECT_EQ(second.Width(), 315);
    EXPECT_EQ(second.Height(), 252);
}

TEST_F(FormSettingsTest, StoredValuesAreAppliedAsTheyAre) {
    const std::string path = Dir.File("form.xml");
    Dir.Write("form.xml",
              "<xml-settings><TfrmTest Left=\"-40\" Top=\"x\" WindowState=\"7\"/></xml-settings>");
    int designedTop = 0, designedWidth = 0;
    TTestForm form([&](TTestForm& self, TJFormSettings& settings) {
        // Starting minimized makes the last check meaningful: a state of 7 that was merely ignored
        // would leave the form minimized, not normal.
        self.SetWindowState(TWindowState::wsMinimized);
        // The designed values are read inside the callback because the load has already run when
        // the constructor returns.
        designedTop = self.Top();
        designedWidth = self.Width();
        settings.Save = AllFive;
        settings.IniFile = "XML:" + path;
    });
    EXPECT_EQ(form.Left(), -40);
    EXPECT_EQ(form.Top(), designedTop);                    // not an integer: the designed value stays
    EXPECT_EQ(form.Width(), designedWidth);                // missing: likewise
    EXPECT_EQ(form.WindowState(), TWindowState::wsNormal); // no such state: normal
}

TEST_F(FormSettingsTest, EmptySaveStillOpensTheStoreAndFiresTheEvents) {
    const std::string path = Dir.File("form.xml");
    std::vector<std::string> calls;
    TObject* component = nullptr;
    auto* form = new TTestForm([&](TTestForm&, TJFormSettings& settings) {
        component = &settings;
        settings.IniFile = "XML:" + path;
        settings.OnLoadSettings = [&](TObject* sender, std::string section, TCustomIniFile& ini) {
            EXPECT_EQ(sender, component);
            calls.push_back("load " + section + " " + ini.ReadString(section, "Opt", "none"));
        };
        settings.OnSaveSettings = [&](TObject*, std::string section, TCustomIniFile& ini) {
            calls.push_back("save " + section);
            ini.WriteString(section, "Opt", "on");
        };
    });
    EXPECT_THAT(Dir.Read("form.xml"), HasSubstr("<TfrmTest />")); // the load ended with UpdateFile
    // Save is empty, so this move must leave no Left or Top in the store; only the handler's Opt
    // is found there at the end.
    form->SetLeft(55);
    form->SetTop(66);
    delete form;
    EXPECT_THAT(calls, ElementsAre("load TfrmTest none", "save TfrmTest"));
    TXMLIniFile ini(path);
    TStrings keys;
    ini.ReadSection("TfrmTest", keys);
    EXPECT_THAT(keys, ElementsAre("Opt"));
}

TEST_F(FormSettingsTest, AnErrorStillEndsWithUpdateFile) {
    const std::string path = Dir.File("form.xml");
    auto make = [&] {
        // The handler's exception leaves through the constructor, so ~TTestForm does not run and
        // makes no save. The value found afterwards was therefore flushed by the failed load
        // itself.
        TTestForm form([&](TTestForm&, TJFormSettings& settings) {
            settings.IniFile = "XML:" + path;
            settings.OnLoadSettings = [](TObject*, std::string section, TCustomIniFile& ini) {
                ini.WriteString(section, "Before", "1");
                throw EConvertError("handler failed");
            };
        });
    };
    EXPECT_THROW(make(), EConvertError);
    TXMLIniFile ini(path);
    EXPECT_EQ(ini.ReadString("TfrmTest", "Before", ""), "1");
}

TEST_F(FormSettingsTest, NoStoreNameDoesNothingButPassesTheDestroyEventOn) {
    int events = 0;
    // Addresses are kept as integers because the form no longer exists when they are compared.
    std::vector<std::uintptr_t> destroyed;
    TTestForm* form = new TTestForm([&](TTestForm& self, TJFormSettings& settings) {
        settings.Save = AllFive;
        settings.OnLoadSettings = [&](TObject*, std::string, TCustomIniFile&) { ++events; };
        settings.OnSaveSettings = [&](TObject*, std::string, TCustomIniFile&) { ++events; };
        self.OnDestroy = [&](TObject* sender) {
            destroyed.push_back(reinterpret_cast<std::uintptr_t>(sender));
        };
    });
    const auto sender = reinterpret_cast<std::uintptr_t>(form);
    delete form;
    EXPECT_EQ(events, 0);
    EXPECT_THAT(destroyed, ElementsAre(sender));
    EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

TEST_F(FormSettingsTest, LowerCasePrefixesNamePlainIniFiles) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The names are relative, so the working directory is moved into Dir for the loop and put back
    // after it.
    std::filesystem::current_path(Dir.Path());
    for (const char* name : {"reg:form.ini", "xml:form.ini"}) {
        // This unnamed form is destroyed at the end of the statement, so load and save are both
        // done before the file is read. Save holds jLeft alone, which is why only the designed
        // Left=10 appears.
        TTestForm([&](TTestForm&, TJFormSettings& settings) {
            settings.Save = {jLeft};
            settings.IniFile = name;
        });
        EXPECT_EQ(Dir.Read(name), "[TfrmTest]\r\nLeft=10\r\n\r\n") << name;
    }
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("TavikPatch")));
}

TEST_F(FormSettingsTest, StoreNameIsAskedForAfreshEachTime) {
    std::vector<std::string> asked;
    {
        TTestForm form([&](TTestForm&, TJFormSettings& settings) {
            settings.IniFile = "REG:Software\\T";
            settings.OnGetIniFileName = [&](TObject* sender, std::string& name) {
                EXPECT_NE(dynamic_cast<TJFormSettings*>(sender), nullptr);
                // The name is recorded before the suffix is added. If an extended name were fed
                // back into the next request, a later entry would already end in \A.exe.
                asked.push_back(name);
                name += "\\A.exe";
            };
        });
        EXPECT_GE(asked.size(), 2u);
        const std::size_t afterLoad = asked.size();
        EXPECT_EQ(form.Settings->GetIniFileName(), "REG:Software\\T\\A.exe");
        EXPECT_EQ(asked.size(), afterLoad + 1);
    }
    // This check follows the inner scope, so the requests made by the save are covered too.
    EXPECT_THAT(asked, Each(std::string("REG:Software\\T")));
    EXPECT_THAT(test::PeekSubkeys("Software\\T"), ElementsAre("A.exe"));
    EXPECT_THAT(test::PeekSubkeys("Software\\T\\A.exe"), ::testing::Not(::testing::Contains("A.exe")));
}

TEST_F(FormSettingsTest, StoreNameIsAskedThreeTimesPerRegistryUseAndFourForFiles) {
    struct TCase {
        std::string Name;
        // Requests for one load or one save: a registry store gives 3 after the load and 6 after
        // the save, a file store 4 and 8.
        std::size_t PerOperation;
    } cases[] = {{"REG:Software\\T", 3}, {"XML:" + Dir.File("form.xml"), 4}, {Dir.File("form.ini"), 4}};
    for (const TCase& c : cases) {
        // The counter lives outside the inner scope, since the save adds to it while the form is
        // destroyed.
        std::size_t asked = 0;
        {
            TTestForm form([&](TTestForm&, TJFormSettings& settings) {
                settings.IniFile = c.Name;
                settings.OnGetIniFileName = [&](TObject*, std::string&) { ++asked; };
            });
            EXPECT_EQ(asked, c.PerOperation) << "load of " << c.Name;
        }
        EXPECT_EQ(asked, 2 * c.PerOperation) << "load and save of " << c.Name;
    }
}

} // namespace
} // namespace tavik
