// The tags feature's part of the window: the Tags panel it builds for the
// window (TagsPanelMaker), with the project's data types and the project's
// step of a data type's renames (its routines and function blocks) already
// in it. The references to tags are the cross-reference feature's to hook up.
#pragma once

#include "kit/window_services.h"

namespace hmi {

class FeatureHost;

namespace tags {

class TagsPanelBuilder : public TagsPanelMaker {
public:
    explicit TagsPanelBuilder(FeatureHost& host) : host_(host) {}

    TagsPanel* make_tags_panel() override;

private:
    FeatureHost& host_;
};

}  // namespace tags
}  // namespace hmi
