// A prompter answer for a modal dialog: acts on it as a user would, as its
// own class, and returns the result the dialog then has.
#pragma once

#include "dialogs/prompter.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <functional>

namespace hmi::test {

template <class T>
widgets::RecordingPrompter::DialogAction on_dialog(std::function<void(T&)> act)
{
    return [act](QDialog* d) {
        auto* dialog = qobject_cast<T*>(d);
        EXPECT_NE(dialog, nullptr) << d->metaObject()->className();
        if (dialog)
            act(*dialog);
        return d->result();
    };
}

}  // namespace hmi::test
