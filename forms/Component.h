// The component model the dialogs are built on: named objects owned by their owner, which destroys them
// with itself, and a Loaded notice once the owning form is built.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

// The sender of every event.
class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    // An owner takes the component into its list and destroys it with itself.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }

    // Called once the owning form is completely built.
    virtual void Loaded() {}
    // Components here are never hosted by a form designer.
    bool IsDesigning() const { return false; }
    // True while the destructor of this component's base runs: derived parts are gone.
    bool Destroying() const { return FDestroying; }

    const std::vector<TComponent*>& Components() const { return FComponents; }
    // The owned component with this name (ASCII letters folded), or nullptr.
    TComponent* FindComponent(const std::string& name) const;
    // The same, of the given class; nullptr when the class differs.
    template <typename T> T* Find(const std::string& name) const {
        return dynamic_cast<T*>(FindComponent(name));
    }

protected:
    // Destroys the owned components now (a form does so while its window still exists).
    void DestroyComponents();

private:
    void Remove(TComponent* component);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
    bool FDestroying = false;
};

} // namespace tavik
