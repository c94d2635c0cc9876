/*
 * Keeps the ownership tree: a component enters its owner's list when constructed and leaves it
 * when destroyed, after destroying its own components.
 */
#include "forms/Component.h"

#include "platform/TextCase.h"

#include <algorithm>

namespace tavik {

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    if (FOwner != nullptr)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    FDestroying = true;
    DestroyComponents();
    if (FOwner != nullptr)
        FOwner->Remove(this);
}

void TComponent::DestroyComponents() {
    // The last created goes first, as the owner built them up.
    while (!FComponents.empty()) {
        TComponent* component = FComponents.back();
        FComponents.pop_back();
        // Unlinked before the delete, so the component's destructor does not call Remove on this
        // list. Taking the last one anew each round also allows a destructor to delete its
        // siblings.
        component->FOwner = nullptr;
        delete component;
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* component : FComponents)
        if (SameTextNoCase(component->FName, name))
            return component;
    return nullptr;
}

void TComponent::Remove(TComponent* component) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
}

} // namespace tavik
