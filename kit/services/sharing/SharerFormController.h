// The sharing framework's default login form: a plain screen listing the sharer's form fields, with
// "Cancel" and "Login". Login stores every field's value among the sharer's credentials and closes the
// form; the sharers of this application never reach it. Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "kit/ui/ViewController.h"

namespace kit::services::sharing {

class Sharer;

class SharerFormController : public kit::ui::ViewController {
    KIT_OBJECT(SharerFormController, kit::ui::ViewController)
public:
    void setValue(const std::string& key, std::string value) { m_values[key] = std::move(value); }
    // Stores the values and closes the form.
    void save();
    void cancel();
    void viewDidLoad() override;

protected:
    explicit SharerFormController(std::shared_ptr<Sharer> sharer);

private:
    void close();
    std::weak_ptr<Sharer> m_sharer;
    std::map<std::string, std::string> m_values;
};

}  // namespace kit::services::sharing
