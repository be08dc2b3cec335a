// Shows a module's dialog in the browser: the page gets the dialog's view as
// JSON (`dialog` messages: open, update after each action, closed) and sends
// back the same action lines a script writes ("click 1", "text 60810 0.5"),
// which go through the one action path every presenter shares.
#pragma once

#include "framework/presenter.h"

#include <optional>
#include <string>
#include <string_view>

namespace brisk::web {

class BrowserPresenter : public brisk::framework::DialogPresenter {
  public:
    // Where the dialog's messages go and its actions come from.
    class Page {
      public:
        virtual ~Page() = default;
        virtual void send(const std::string& json) = 0;
        // The next action line for the open dialog; nothing when the page
        // is gone (the dialog is then cancelled).
        virtual std::optional<std::string> next_action() = 0;
    };
    // Carries out one action line: "" or why it could not be done.
    using Act = std::string (*)(brisk::framework::DialogSession&, const std::string&);

    BrowserPresenter(Page& page, Act act) : page_(page), act_(act) {}
    void run(brisk::framework::DialogSession& dialog) override;

    // The open dialog, for a page that attaches again; null when none is.
    const brisk::framework::DialogView* open_view() const;

    // {"type":"dialog","state":STATE,"view":{...}}
    static std::string message(std::string_view state, const brisk::framework::DialogView& view);
    // A page's `dialog` message as the action line it stands for, or "" when
    // the action is unknown.
    static std::string action_line(std::string_view action, std::string_view id,
                                   std::string_view value);

  private:
    Page& page_;
    Act act_;
    brisk::framework::DialogSession* open_ = nullptr;
};

} // namespace brisk::web
