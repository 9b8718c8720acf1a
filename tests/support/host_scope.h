// Scopes that set up what a host program provides, for tests of the posix
// build: the language and the decoding switch (an INI file beside a pretend
// host executable, or the host's own choice of decoding) and a
// presenter that records every dialog and message box instead of showing it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/resources_test.h"
#include "platform/posix/posix_test.h"
#include "vantorel_posix.h"

namespace vt::test {

// The host program "lives" in a fresh folder; with an INI text, NORVALEX.INI
// beside it holds that text. The language is chosen afresh.
class LanguageScope {
public:
    explicit LanguageScope(const char* iniText) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantorel-host-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) dir_ = name.data();
        if (iniText != nullptr) WriteIni(iniText);
        PosixSetHostProgramPath((dir_ + "/host").c_str());
        ForgetLanguageChoice();
    }
    ~LanguageScope() {
        std::remove(IniPath().c_str());
        rmdir(dir_.c_str());
        PosixSetHostProgramPath(nullptr);
        ForgetLanguageChoice();
    }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

    std::string IniPath() const { return dir_ + "/NORVALEX.INI"; }
    void WriteIni(const std::string& text) const {
        FILE* f = std::fopen(IniPath().c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

private:
    std::string dir_;
};

// Extended decoding on or off for one test, as a Linux host switches it;
// the INI file decides again afterwards.
class DecodingScope {
public:
    explicit DecodingScope(bool extended) { VtSetExtendedDecoding(extended ? 1 : 0); }
    ~DecodingScope() { VtSetExtendedDecoding(-1); }
    DecodingScope(const DecodingScope&) = delete;
    DecodingScope& operator=(const DecodingScope&) = delete;
};

inline const char* const kEnglishIni = "[FORCELANGUAGE]\nLANGUAGE=0\nSUBLANGUAGE=0\n";
inline const char* const kRussianIni = "[FORCELANGUAGE]\nLANGUAGE=25\n";

// Records what the filter would show. Every dialog is answered with
// `answer` (1 OK, 2 Esc), every message box with 1.
class PresenterScope {
public:
    struct Dialog {
        uint16_t id;
        std::string caption;
        std::vector<VtDialogItem> items;  // texts below, by index
        std::vector<std::string> itemTexts;
    };
    struct Box {
        std::string text, caption;
        uint32_t style;
        VtWindow owner;
    };

    explicit PresenterScope(int32_t answer = 1) : answer_(answer) {
        VtPresenter p{this, &PresenterScope::OnBox, &PresenterScope::OnDialog};
        VtSetPresenter(&p);
    }
    ~PresenterScope() { VtSetPresenter(nullptr); }
    PresenterScope(const PresenterScope&) = delete;
    PresenterScope& operator=(const PresenterScope&) = delete;

    std::vector<Dialog> dialogs;
    std::vector<Box> boxes;

    // The text of item `id` of the only dialog shown; "<no dialog>" otherwise.
    std::string OnlyText(uint16_t id = 100) const {
        if (dialogs.size() != 1) return "<" + std::to_string(dialogs.size()) + " dialogs>";
        for (size_t i = 0; i < dialogs[0].items.size(); ++i)
            if (dialogs[0].items[i].id == id) return dialogs[0].itemTexts[i];
        return "<no item>";
    }

private:
    static int32_t OnBox(void* context, VtWindow owner, const char* text, const char* caption, uint32_t style) {
        static_cast<PresenterScope*>(context)->boxes.push_back({text, caption, style, owner});
        return 1;
    }
    static int32_t OnDialog(void* context, const VtDialogView* view) {
        auto* self = static_cast<PresenterScope*>(context);
        Dialog d{view->dialogId, view->caption, {}, {}};
        for (uint32_t i = 0; i < view->itemCount; ++i) {
            d.items.push_back(view->items[i]);
            d.itemTexts.emplace_back(view->items[i].text);
        }
        self->dialogs.push_back(std::move(d));
        return self->answer_;
    }
    int32_t answer_;
};

}  // namespace vt::test
