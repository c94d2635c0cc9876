/*
 * Builds the update dialog and wires its controls, HTTP client, timer and stored settings to their
 * handlers. RunUpdater creates the dialog through a replaceable factory, hands it the manifest URL
 * and shows it modally; the timer's first tick then presses Scan if that box is checked. While a
 * transfer reads, the client's notices drive two bars that share shift counts and the last byte
 * count, so httpWorkBegin must run before httpWork. The transcript is kept as a string, with the
 * memo as its display.
 */
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "settings/JFormSettings.h"
#include "signing/HashRecord.h"

#include <algorithm>
#include <limits>

namespace tavik {

// Called afresh by each RunUpdater, so a replacement has to be in place before that call.
TUpdaterFormFactory UpdaterFormClass = [](TComponent* owner) { return new TfrmUpdater(owner); };
std::string ManifestName = "MANIFEST.LST";
std::string InstalledListName = "FILES.LST";

std::string ManifestFileName() {
    return ExecutableDirectory() + ManifestName;
}
std::string InstalledListFileName() {
    return ExecutableDirectory() + InstalledListName;
}

void RunUpdater(const std::string& URL) {
    TfrmUpdater* dialog = UpdaterFormClass(nullptr);
    // A destructor does the release so that the dialog also goes when SetManifestURL or ShowModal
    // throws.
    struct TReleaseAtEnd {
        TfrmUpdater* Dialog;
        ~TReleaseAtEnd() { Dialog->Release(); }
    } release{dialog};
    dialog->SetManifestURL(URL);
    dialog->ShowModal();
}

namespace {

// A browser's number of connections per host, which servers and CDNs expect; more is refused.
constexpr int32_t DefaultMaxConnections = 6, MostConnections = 16;

// A preset of the signed mode's own: a value the store cannot read as a number (a QWORD, binary data) is
// taken as dflt, with a note for the scan's transcript; the seed's options keep the seed's rules.
int32_t ReadPreset(TCustomIniFile& store, const std::string& section, const std::string& name, int32_t dflt,
                   TStrings& notes) {
    // Only ERegistryException is turned into the default and a note; other exceptions pass through
    // to the settings load.
    try {
        return store.ReadInteger(section, name, dflt);
    } catch (const ERegistryException&) {
        notes.push_back(name + " is not a REG_DWORD value: its default, " + std::to_string(dflt) +
                        ", is used.");
        return dflt;
    }
}

// Designed at 96 pixels per inch.
constexpr int DesignedClientWidth = 307, DesignedClientHeight = 218;

} // namespace

// Delegates first, so the form is fully built before FinishLoading. If that call throws, the
// object already counts as constructed and the destructor runs.
TfrmUpdater::TfrmUpdater(TComponent* owner) : TfrmUpdater(owner, TDeferLoading{}) {
    FinishLoading();
}

TfrmUpdater::TfrmUpdater(TComponent* owner, TDeferLoading) : TForm(owner) {
    SetName("frmUpdater");
    SetCaption("Software Update");
    SetFont({"MS Sans Serif", -11});
    SetLeft(1209);
    SetTop(299);
    SetDesignedClientSize(DesignedClientWidth, DesignedClientHeight);
    CreateControls();
    CreateComponents();
}

TfrmUpdater::~TfrmUpdater() {
    // Called in the destructor's body, while members such as http still exist; they are destroyed
    // only after it returns.
    DoDestroy();
}

void TfrmUpdater::CreateControls() {
    memUpdateText = new TMemo(*this, "memUpdateText");
    memUpdateText->SetFont({"Courier New", -11});
    // Anchored on all four sides, the memo takes up any height gained by resizing, while the rows
    // below it only follow the bottom edge.
    memUpdateText->SetBounds({8, 8, 293, 105}, akLeft | akTop | akRight | akBottom);
    barPrimary = new TProgressBar(*this, "barPrimary");
    barPrimary->SetBounds({8, 168, 293, 17}, akLeft | akRight | akBottom);
    barSecondary = new TProgressBar(*this, "barSecondary");
    barSecondary->SetBounds({8, 192, 293, 17}, akLeft | akRight | akBottom);

    auto button = [this](const char* name, const char* caption, TRect bounds) {
        auto* control = new TButton(*this, name, caption);
        control->SetBounds(bounds, akLeft | akBottom);
        return control;
    };
    auto checkBox = [this](const char* name, const char* caption, TRect bounds) {
        auto* control = new TCheckBox(*this, name, caption);
        control->SetBounds(bounds, akLeft | akBottom);
        return control;
    };
    btnUpdate = button("btnUpdate", "Update", {96, 136, 75, 25});
    btnUpdate->Default = true;
    btnUpdate->SetEnabled(false);
    btnUpdate->OnClick = [this](TObject* Sender) { btnUpdateClick(Sender); };
    btnClose = button("btnClose", "Close", {184, 136, 75, 25});
    btnClose->Cancel = true;
    // No OnClick is needed: a nonzero ModalResult ends the modal loop, and ShowModal returns in
    // RunUpdater.
    btnClose->ModalResult = 1;
    chkAutoUpdate = checkBox("chkAutoUpdate", "Auto Update", {96, 117, 81, 17});
    btnScan = button("btnScan", "Scan", {8, 136, 75, 25});
    btnScan->Default = true;
    btnScan->OnClick = [this](TObject* Sender) { btnScanClick(Sender); };
    chkAutoScan = checkBox("chkAutoScan", "Auto scan", {8, 117, 73, 17});
    chkAutoClose = checkBox("chkAutoClose", "Close on update", {184, 117, 97, 17});

    SetTabOrder({chkAutoScan, chkAutoUpdate, chkAutoClose, btnScan, btnUpdate, btnClose});
}

void TfrmUpdater::CreateComponents() {
    http.OnWorkBegin = [this](TWorkMode mode, int64_t count) { httpWorkBegin(nullptr, mode, count); };
    http.OnWork = [this](TWorkMode mode, int64_t count) { httpWork(nullptr, mode, count); };

    // Armed from the start, its tick arrives only through the dialog's message loop, once it is shown.
    tmrUpdate = new TTimer(this, "tmrUpdate");
    tmrUpdate->Interval = 10;
    tmrUpdate->OnTimer = [this](TObject* Sender) { tmrUpdateTimer(Sender); };

    settings = new TJFormSettings(this);
    settings->SetName("settings");
    settings->Save = TJSaveSettings{jHeight, jWidth, jLeft, jTop, jWindowState};
    // Only the start of the key: settingsGetIniFileName appends the executable's name when the
    // settings ask for it.
    settings->IniFile = "REG:Software\\Velquist\\AutoUpdate";
    settings->OnLoadSettings = [this](TObject* sender, const std::string& section, TCustomIniFile& store) {
        settingsLoadSettings(sender, section, store);
    };
    settings->OnSaveSettings = [this](TObject* sender, const std::string& section, TCustomIniFile& store) {
        settingsSaveSettings(sender, section, store);
    };
    settings->OnGetIniFileName = [this](TObject* sender, std::string& name) {
        settingsGetIniFileName(sender, name);
    };
}

void TfrmUpdater::PressScan() {
    btnScan->Click();
}
void TfrmUpdater::PressUpdate() {
    btnUpdate->Click();
}
void TfrmUpdater::PressClose() {
    btnClose->Click();
}

int32_t TfrmUpdater::GetPrimaryMax() {
    return barPrimary->Max();
}
int32_t TfrmUpdater::GetPrimaryPosition() {
    return barPrimary->Position();
}
void TfrmUpdater::SetPrimaryMax(int32_t Value) {
    barPrimary->SetMax(Value);
}
void TfrmUpdater::SetPrimaryPosition(int32_t Value) {
    barPrimary->SetPosition(Value);
}
int32_t TfrmUpdater::GetSecondaryMax() {
    return barSecondary->Max();
}
int32_t TfrmUpdater::GetSecondaryPosition() {
    return barSecondary->Position();
}
void TfrmUpdater::SetSecondaryMax(int32_t Value) {
    barSecondary->SetMax(Value);
}
void TfrmUpdater::SetSecondaryPosition(int32_t Value) {
    barSecondary->SetPosition(Value);
}

// Halves the count until it fits in 31 bits and returns the number of halvings. 10,000,000,000
// goes to 5,000,000,000, 2,500,000,000 and 1,250,000,000, giving 3; a count up to 2,147,483,647
// gives 0.
int TfrmUpdater::BarShift(int64_t count) {
    int shift = 0;
    while (count > std::numeric_limits<int32_t>::max()) {
        count >>= 1;
        ++shift;
    }
    return shift;
}

void TfrmUpdater::httpWorkBegin(TObject*, TWorkMode AWorkMode, int64_t AWorkCountMax) {
    if (AWorkMode != TWorkMode::wmRead)
        return;
    FSecondaryShift = BarShift(AWorkCountMax);
    // The position goes back to 0 before the new maximum is set, so a position left by a larger
    // transfer never stands beyond a smaller maximum.
    SetSecondaryPosition(0);
    SetSecondaryMax(static_cast<int32_t>(AWorkCountMax >> FSecondaryShift));
    // A maximum of 0 means no total was set for a longer run, so this one transfer becomes the
    // primary bar's whole range. Otherwise the maximum and its shift stay, and httpWork adds to
    // what is already there.
    if (GetPrimaryMax() == 0) {
        FPrimaryShift = BarShift(AWorkCountMax);
        SetPrimaryMax(static_cast<int32_t>(AWorkCountMax >> FPrimaryShift));
    }
    FLastWorkCount = 0;
}

void TfrmUpdater::httpWork(TObject*, TWorkMode AWorkMode, int64_t AWorkCount) {
    if (AWorkMode != TWorkMode::wmRead)
        return;
    SetSecondaryPosition(static_cast<int32_t>(AWorkCount >> FSecondaryShift));
    // Each count is shifted before subtracting, so small steps are not lost. With a shift of 3 and
    // counts 5, 10, 15, 20, the advances are 0, 1, 0, 1, which add up to 20 >> 3 = 2; shifting
    // each difference of 5 would give 0 every time.
    const int64_t advance = (AWorkCount >> FPrimaryShift) - (FLastWorkCount >> FPrimaryShift);
    // Added in 64 bits and then capped at the largest int32_t, since several transfers may add up
    // on this bar.
    const int64_t position = static_cast<int64_t>(GetPrimaryPosition()) + advance;
    SetPrimaryPosition(
        static_cast<int32_t>(std::min<int64_t>(position, std::numeric_limits<int32_t>::max())));
    FLastWorkCount = AWorkCount;
}

void TfrmUpdater::tmrUpdateTimer(TObject*) {
    // Turned off before the press, because PressScan runs the scan's handler inside this call; the
    // tick is meant to come once.
    tmrUpdate->SetEnabled(false);
    if (chkAutoScan->Checked())
        PressScan();
}

void TfrmUpdater::settingsGetIniFileName(TObject*, std::string& IniFileName) {
    IniFileName.append("\\").append(ExecutableFileName());
}

void TfrmUpdater::settingsLoadSettings(TObject*, const std::string& IniSection, TCustomIniFile& IniFile) {
    chkAutoScan->SetChecked(IniFile.ReadBool(IniSection, "AutoScan", true));
    chkAutoUpdate->SetChecked(IniFile.ReadBool(IniSection, "AutoUpdate", false));
    chkAutoClose->SetChecked(IniFile.ReadBool(IniSection, "AutoClose", false));
    // Cleared first, so loading again does not repeat the notes of an earlier load.
    FSettingsNotes.clear();
    // Preset by a player or a launcher, never shown nor written here: saving leaves it as it is.
    FVerifyFiles = ReadPreset(IniFile, IniSection, "VerifyFiles", 0, FSettingsNotes) != 0;
    // Preset the same way, for the signed mode's transfers: how many at once and the cap over them all.
    const int32_t connections =
        ReadPreset(IniFile, IniSection, "MaxConnections", DefaultMaxConnections, FSettingsNotes);
    // 0 or a negative number becomes 1, and 40 becomes 16; a changed value leaves a note.
    FMaxConnections = std::clamp(connections, 1, MostConnections);
    if (connections != FMaxConnections)
        FSettingsNotes.push_back("MaxConnections " + std::to_string(connections) + " is outside 1 to " +
                                 std::to_string(MostConnections) + ": " + std::to_string(FMaxConnections) +
                                 " at once.");
    // Through uint32_t, a DWORD with its top bit set, which arrives as a negative int32_t, counts
    // as a large positive number. Widening to 64 bits before multiplying keeps the product from
    // overflowing: 512 gives 524,288, and 4,294,967,295 gives 4,398,046,510,080.
    FMaxBytesPerSecond = uint64_t{static_cast<uint32_t>(
                             ReadPreset(IniFile, IniSection, "MaxKBytesPerSecond", 0, FSettingsNotes))} *
                         1024;
}

void TfrmUpdater::settingsSaveSettings(TObject*, const std::string& IniSection, TCustomIniFile& IniFile) {
    // These names must match the ones settingsLoadSettings reads, or a choice is lost at the next
    // start.
    IniFile.WriteBool(IniSection, "AutoScan", chkAutoScan->Checked());
    IniFile.WriteBool(IniSection, "AutoUpdate", chkAutoUpdate->Checked());
    IniFile.WriteBool(IniSection, "AutoClose", chkAutoClose->Checked());
}

void TfrmUpdater::DownloadToFile(const std::string& URL, const std::string& FileName, uint64_t maxBodySize) {
    // The qualifier is needed: the bare name would find this member, not the free function.
    // Passing the form's own http makes the transfer move the bars.
    tavik::DownloadToFile(http, URL, FileName, maxBodySize);
}

void TfrmUpdater::SetTranscript(const std::string& text) {
    FTranscript = text;
    memUpdateText->SetText(text);
}

void TfrmUpdater::AddTranscriptLine(const std::string& line, bool bringIntoView) {
    // A line is added after the last one; text that does not end in a line end gets one first.
    if (!FTranscript.empty() && !FTranscript.ends_with("\r\n"))
        FTranscript += "\r\n";
    // The string gets its own CR LF, while the memo is given the bare line. After "a" without a
    // line end, adding "b" gives "a\r\nb\r\n"; an empty transcript gets no blank line in front.
    FTranscript += line;
    FTranscript += "\r\n";
    memUpdateText->AppendLine(line);
    if (bringIntoView)
        ShowTranscriptEnd();
}

void TfrmUpdater::ShowTranscriptEnd() {
    memUpdateText->ScrollToEnd();
}

void TfrmUpdater::FirstShown() {
    tmrUpdate->SetEnabled(true);
}

} // namespace tavik
