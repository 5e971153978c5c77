// LazyPanel: one of the window's editor panels, built the first time
// something asks for it.
//
// The designer builds its panels with the window, where they show at once.
// The runtime never shows them: building a palette, a properties panel and
// a tag tree there only costs start time, so each is built only when a
// command really needs it (its result, not just a refresh of what it shows).
//
// get() (and -> / *) builds the panel when it is not built yet; built()
// never does, for what only keeps a built panel up to date (refreshes,
// values, visibility): a panel built later reads the project then.
#pragma once

#include <functional>
#include <utility>

namespace hmi {

template <class Panel>
class LazyPanel {
public:
    // `create` makes the panel; `ready` runs once the panel is held, so it
    // (and whatever it calls) can reach the panel through this holder.
    void set_maker(std::function<Panel*()> create, std::function<void()> ready = {})
    {
        _create = std::move(create);
        _ready = std::move(ready);
    }

    // The panel, built now when it was not; null once closed, or when asked
    // again while it is being built.
    Panel* get()
    {
        if (!_panel && _create && !_building) {
            _building = true;
            _panel = _create();
            if (_ready)
                _ready();
            _building = false;
        }
        return _panel;
    }
    Panel* operator->() { return get(); }
    Panel& operator*() { return *get(); }

    // The panel when it is built, else null.
    Panel* built() const { return _panel; }

    // Forgets the panel (its owner deletes it) and builds none any more.
    void close()
    {
        _panel = nullptr;
        _create = nullptr;
        _ready = nullptr;
    }

private:
    std::function<Panel*()> _create;
    std::function<void()> _ready;
    Panel* _panel = nullptr;
    bool _building = false;
};

}  // namespace hmi
