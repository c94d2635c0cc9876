/*
 * Restores a form's geometry from a settings store once the component is loaded and saves it when
 * the form is destroyed. Loaded reads the settings and puts FormDestroyHook in place of the form's
 * OnDestroy; the hook saves and then calls the handler it replaced. FHooked tells the destructor
 * whether that handler still has to be given back. Loading and saving each open a store of their
 * own through CreateIniFile and run inside WithStore.
 */
#include "settings/JFormSettings.h"

#include "ini/MemIniFile.h"
#include "ini/RegistryIniFile.h"
#include "settings/JXMLIni.h"

namespace tavik {
namespace {

// Runs Body on the open store; UpdateFile runs afterwards in every case, and an error from Body wins
// over one from UpdateFile.
template <typename TBody> void WithStore(TCustomIniFile& store, TBody body) {
    try {
        body();
    } catch (...) {
        // The inner catch drops a failure of UpdateFile, so that the throw below passes on the
        // error from body.
        try {
            store.UpdateFile();
        } catch (...) {
        }
        throw;
    }
    store.UpdateFile();
}

// Only the three states exist; any other stored number restores the normal state.
TWindowState WindowStateFromNumber(int32_t number) {
    // SaveSettings writes the enumerator's own number, so wsMinimized must stay 1 and wsMaximized
    // 2 for a saved state to come back. A stored 7 gives wsNormal.
    switch (number) {
    case 1:
        return TWindowState::wsMinimized;
    case 2:
        return TWindowState::wsMaximized;
    default:
        return TWindowState::wsNormal;
    }
}

} // namespace

TJFormSettings::TJFormSettings(TComponent* owner) : TComponent(owner) {}

// The hook captures this, so it must not stay on a form that outlives the component.
TJFormSettings::~TJFormSettings() {
    // While the form is being destroyed the hook has run or been replaced.
    if (FHooked && OwnerForm() != nullptr && !OwnerForm()->Destroying())
        RestoreOnDestroy();
}

TForm* TJFormSettings::OwnerForm() const {
    return dynamic_cast<TForm*>(Owner());
}

void TJFormSettings::Loaded() {
    TComponent::Loaded();
    if (IsDesigning())
        return;
    // Loading comes before hooking: if it throws, the form keeps its own handler and nothing is
    // saved over the store on destruction.
    LoadSettings();
    if (TForm* form = OwnerForm()) {
        FOldOnDestroy = form->OnDestroy;
        form->OnDestroy = [this](TObject* Sender) { FormDestroyHook(Sender); };
        FHooked = true;
    }
}

std::string TJFormSettings::GetIniFileName() {
    std::string name = IniFile;
    if (OnGetIniFileName)
        OnGetIniFileName(this, name);
    return name;
}

// The prefixes count only at the very start and in capitals, and substr(4) cuts them off:
// "XML:a.xml" opens a.xml.
std::unique_ptr<TCustomIniFile> TJFormSettings::CreateIniFile() {
    // The name is asked for afresh at every use, as OnGetIniFileName handlers expect.
    if (GetIniFileName().rfind("REG:", 0) == 0)
        return std::make_unique<TRegistryIniFile>(GetIniFileName().substr(4));
    if (GetIniFileName().rfind("XML:", 0) == 0)
        return std::make_unique<TXMLIniFile>(GetIniFileName().substr(4));
    return std::make_unique<TMemIniFile>(GetIniFileName());
}

std::string TJFormSettings::GetIniSection() {
    TForm* form = OwnerForm();
    return form != nullptr ? form->ClassName() : std::string();
}

void TJFormSettings::LoadSettings() {
    TForm* form = OwnerForm();
    if (GetIniFileName().empty() || form == nullptr)
        return;
    const std::unique_ptr<TCustomIniFile> store = CreateIniFile();
    WithStore(*store, [&] {
        // The form's current value is the default of each read, so a value the store lacks leaves
        // the form as it is.
        if (Save.Contains(jLeft))
            form->SetLeft(store->ReadInteger(GetIniSection(), "Left", form->Left()));
        if (Save.Contains(jTop))
            form->SetTop(store->ReadInteger(GetIniSection(), "Top", form->Top()));
        if (Save.Contains(jWidth))
            form->SetWidth(store->ReadInteger(GetIniSection(), "Width", form->Width()));
        if (Save.Contains(jHeight))
            form->SetHeight(store->ReadInteger(GetIniSection(), "Height", form->Height()));
        if (Save.Contains(jWindowState)) {
            const int32_t current = static_cast<int32_t>(form->WindowState());
            form->SetWindowState(
                WindowStateFromNumber(store->ReadInteger(GetIniSection(), "WindowState", current)));
        }
        if (OnLoadSettings)
            OnLoadSettings(this, GetIniSection(), *store);
    });
}

void TJFormSettings::SaveSettings() {
    TForm* form = OwnerForm();
    if (GetIniFileName().empty() || form == nullptr)
        return;
    const std::unique_ptr<TCustomIniFile> store = CreateIniFile();
    WithStore(*store, [&] {
        // Must come before ShowNormal below, after which the state would read as wsNormal in every
        // case.
        if (Save.Contains(jWindowState))
            store->WriteInteger(GetIniSection(), "WindowState", static_cast<int32_t>(form->WindowState()));
        // The bounds worth keeping are the normal ones.
        if (form->WindowState() != TWindowState::wsNormal)
            form->ShowNormal();
        if (Save.Contains(jLeft))
            store->WriteInteger(GetIniSection(), "Left", form->Left());
        if (Save.Contains(jTop))
            store->WriteInteger(GetIniSection(), "Top", form->Top());
        if (Save.Contains(jWidth))
            store->WriteInteger(GetIniSection(), "Width", form->Width());
        if (Save.Contains(jHeight))
            store->WriteInteger(GetIniSection(), "Height", form->Height());
        if (OnSaveSettings)
            OnSaveSettings(this, GetIniSection(), *store);
    });
}

void TJFormSettings::RestoreOnDestroy() {
    // FOldOnDestroy may be empty; the form then ends up without a handler, as it began.
    if (TForm* form = OwnerForm())
        form->OnDestroy = FOldOnDestroy;
    FHooked = false;
}

void TJFormSettings::FormDestroyHook(TObject* Sender) {
    FHooked = false; // the form is going; nothing to give back afterwards
    // Saving goes first, so that OnSaveSettings sees the form before its own handler has cleaned
    // up.
    SaveSettings();
    if (FOldOnDestroy)
        FOldOnDestroy(Sender);
}

} // namespace tavik
