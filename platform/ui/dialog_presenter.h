// Shows a module's dialog on the command line: in a script the lines are
// dialog actions (check ID, uncheck ID, text ID VALUE, choose ID ITEM,
// click ID; ID a control's number or caption, OK and Cancel naming 1 and 2);
// at a terminal the same actions are typed under a text form of the dialog.
#pragma once

#include "commands/session.h"
#include "presenter.h"

#include <string>

namespace brisk::ui {

class DialogFormPresenter : public brisk::framework::DialogPresenter {
  public:
    explicit DialogFormPresenter(commands::Session& session) : session_(session) {}
    void run(brisk::framework::DialogSession& dialog) override;

    // The text form of a dialog as a terminal user sees it.
    static std::string form(const brisk::framework::DialogView& view);

    // Carries out one action line; "" or why it could not be done. Every
    // presenter's actions go through here.
    static std::string act(brisk::framework::DialogSession& dialog, const std::string& line);

  private:
    commands::Session& session_;
};

}  // namespace brisk::ui
