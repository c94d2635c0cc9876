// The per-user registry hive as a regedit text file: key blocks "[path]" with value lines. Written as
// "Windows Registry Editor Version 5.00" in UTF-8 with LF line ends; read also as the registry editor
// writes it ("REGEDIT4", the UTF-16LE export, comments, deletion lines). REG_SZ and REG_DWORD are
// understood (hex(4) is a REG_DWORD); every other type is kept as read.
// Key paths and value names compare with ASCII letters folded, as the registry compares them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavik::reg {

enum class TValueType { String, DWord, Other };

struct TValue {
    std::string Name; // "" is the key's default value ("@")
    TValueType Type = TValueType::String;
    std::string Text;   // String: the text; Other: everything after "=" as read, continuation lines included
    uint32_t DWord = 0; // DWord: the number
};

struct TKey {
    std::string Path; // full path, e.g. "HKEY_CURRENT_USER\Software\Velquist"
    std::vector<TValue> Values;
};

bool SameName(const std::string& a, const std::string& b);

// The registry's own limit on the levels of a key path; a deeper key line is no hive.
constexpr std::size_t MaxKeyDepth = 512;

class THive {
public:
    // Throws ERegistryException naming FileName and the line when Text is not a hive this code can keep.
    // Linear in the text, whatever the number of keys, values and deletions.
    static THive Parse(const std::string& Text, const std::string& FileName);
    std::string Format() const;

    TKey* FindKey(const std::string& Path);
    // Creates Path and its missing parents; true when any key was added.
    bool CreateKey(const std::string& Path);
    // Removes Path and every key below it; true when any key was removed.
    bool DeleteTree(const std::string& Path);
    // Names of the keys directly below Path, each once, in file order.
    std::vector<std::string> SubkeyNames(const std::string& Path) const;

    static TValue* FindValue(TKey& Key, const std::string& Name);
    // Replaces the value of that name in place (its stored name kept) or appends it.
    static void SetValue(TKey& Key, TValue Value);

private:
    friend class THiveReader;
    static constexpr std::size_t NoSlot = static_cast<std::size_t>(-1);
    // A key in file order. A deleted key stays as a gap, so that deleting is not a walk over every key;
    // the keys below a key are found through its children, each of which was created after it.
    struct TSlot {
        TKey Key;
        bool Deleted = false;
        std::vector<std::size_t> Children;
    };
    std::size_t SlotOf(const std::string& Path) const;
    // The slot of Path, made with its missing parents first; added is set when any key was made.
    std::size_t EnsureKey(const std::string& Path, bool& added);

    std::vector<TSlot> FSlots;
    // The slot of each live path with its letters folded.
    std::unordered_map<std::string, std::size_t> FKeyIndex;
};

} // namespace tavik::reg
