/*
 * Keeps the table of nodes behind the live picture and publishes it through nodes_ when it
 * changes. The provider's node callbacks lead to upsert, removeEntry and flash, whose edits of
 * table_ are published by refresh; head poses bypass the table. These handlers assert the main
 * queue, which is what keeps the table consistent without a lock.
 */
#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UUID.hpp"

#include <algorithm>

namespace Wexlo {

std::shared_ptr<AboutWindowNodeAnimationViewModel> AboutWindowNodeAnimationViewModel::make(
    std::shared_ptr<AboutWindowNodeProvider> provider, platform::dispatch::DispatchQueue main) {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<AboutWindowNodeAnimationViewModel>(
        new AboutWindowNodeAnimationViewModel(std::move(provider), std::move(main)));
}

std::shared_ptr<AboutWindowNodeAnimationViewModel> AboutWindowNodeAnimationViewModel::make(
    std::shared_ptr<AboutWindowNodeProvider> provider) {
    return make(std::move(provider), platform::dispatch::mainQueue());
}

AboutWindowNodeAnimationViewModel::AboutWindowNodeAnimationViewModel(std::shared_ptr<AboutWindowNodeProvider> provider,
                                                                     platform::dispatch::DispatchQueue main)
    : provider_(std::move(provider)), main_(std::move(main)) {
    // The hero is stored and published before anyone can subscribe, so a list without it is never
    // seen.
    table_.push_back(AboutWindowNode{.index = 0, .id = WexBase::UUID().uuidString(), .isHeroNode = true, .rssi = 0});
    nodes_.set(table_);
}

void AboutWindowNodeAnimationViewModel::connectProvider() {
    if (!provider_) return;
    // The model holds the provider, so callbacks holding the model strongly would keep both alive.
    // weak_from_this needs an owning shared_ptr, so it would be empty inside the constructor.
    const std::weak_ptr<AboutWindowNodeAnimationViewModel> weak = weak_from_this();
    const auto withModel = [weak](auto action) {
        return [weak, action](const AboutWindowNode& node) {
            if (const auto self = weak.lock()) action(*self, node);
        };
    };
    provider_->setAddNode(withModel([](auto& self, const AboutWindowNode& node) { self.upsert(node); }));
    provider_->setUpdateNode(withModel([](auto& self, const AboutWindowNode& node) { self.upsert(node); }));
    provider_->setRemoveNode(withModel([](auto& self, const AboutWindowNode& node) { self.removeEntry(node); }));
    provider_->setFlashNode(withModel([](auto& self, const AboutWindowNode& node) { self.flash(node); }));
    provider_->setPoseChanged([weak](const WexCore::RMQuaternion& pose) {
        const auto self = weak.lock();
        if (!self) return;
        WEX_ASSERT_ON_QUEUE(self->main_);
        self->headPose_.set(pose);
    });
    // Started last, when every callback is in place to receive what the provider announces.
    provider_->start();
}

void AboutWindowNodeAnimationViewModel::disconnectProvider() {
    if (provider_) provider_->stop();
}

void AboutWindowNodeAnimationViewModel::upsert(const AboutWindowNode& node) {
    WEX_ASSERT_ON_QUEUE(main_);
    // Matched by id; a known node is replaced where it stands, so the order of the table is kept.
    const auto found = std::find_if(table_.begin(), table_.end(), [&](const AboutWindowNode& held) { return held.id == node.id; });
    if (found == table_.end()) {
        table_.push_back(node);
    } else {
        *found = node;
    }
    refresh();
}

void AboutWindowNodeAnimationViewModel::removeEntry(const AboutWindowNode& node) {
    WEX_ASSERT_ON_QUEUE(main_);
    std::erase_if(table_, [&](const AboutWindowNode& held) { return held.id == node.id && !held.isHeroNode; });
    refresh();
}

void AboutWindowNodeAnimationViewModel::setHighlighted(bool highlighted, const std::string& id) {
    WEX_ASSERT_ON_QUEUE(main_);
    const auto found = std::find_if(table_.begin(), table_.end(), [&](const AboutWindowNode& held) { return held.id == id; });
    if (found == table_.end()) return;
    found->isHighlighted = highlighted;
    refresh();
}

void AboutWindowNodeAnimationViewModel::flash(const AboutWindowNode& node) {
    WEX_ASSERT_ON_QUEUE(main_);
    // Without the cancel, a second flash 0.6 s after the first would be dimmed at 1.0 s instead of
    // 1.6 s. The erase is needed as well, since emplace leaves an existing entry untouched.
    if (const auto pending = undoNodeFlash_.find(node.id); pending != undoNodeFlash_.end()) {
        pending->second.cancel();
        undoNodeFlash_.erase(pending);
    }
    const std::weak_ptr<AboutWindowNodeAnimationViewModel> weak = weak_from_this();
    const platform::dispatch::WorkItem undo([weak, id = node.id] {
        if (const auto self = weak.lock()) self->setHighlighted(false, id);
    });
    undoNodeFlash_.emplace(node.id, undo);
    main_.asyncAfter(kUnhighlightDelay, undo);
    setHighlighted(true, node.id);
}

void AboutWindowNodeAnimationViewModel::refresh() {
    if (table_ != nodes_.value()) nodes_.set(table_);
}

} // namespace Wexlo
