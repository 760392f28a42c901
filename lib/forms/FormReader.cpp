// Builds a form's components from its description (FormText.h reads the text).
#include <functional>
#include <map>
#include <set>

#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/FormText.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"

namespace {

using Factory = std::function<TComponent*(TComponent* owner)>;

const std::map<std::string, Factory>& Factories()
{
    static const std::map<std::string, Factory> f = {
        {"TLabel", [](TComponent* o) { return new TLabel(o); }},
        {"TButton", [](TComponent* o) { return new TButton(o); }},
        {"TCheckBox", [](TComponent* o) { return new TCheckBox(o); }},
        {"TEdit", [](TComponent* o) { return new TEdit(o); }},
        {"TMemo", [](TComponent* o) { return new TMemo(o); }},
        {"TGroupBox", [](TComponent* o) { return new TGroupBox(o); }},
        {"TUpDown", [](TComponent* o) { return new TUpDown(o); }},
        {"TStatusBar", [](TComponent* o) { return new TStatusBar(o); }},
        {"TStatusPanel", [](TComponent* o) { return new TStatusPanel(o); }},
        {"TTimer", [](TComponent* o) { return new TTimer(o); }},
        {"TShape", [](TComponent* o) { return new TShape(o); }},
        {"TImage", [](TComponent* o) { return new TImage(o); }},
        {"TMainMenu", [](TComponent* o) { return new TMainMenu(o); }},
        {"TMenuItem", [](TComponent* o) { return new TMenuItem(o); }},
    };
    return f;
}

}  // namespace

// Friend of TForm: reaches its registered fields and handlers.
class TFormBuilder {
public:
    explicit TFormBuilder(TForm& form) : form_(form) {}

    void Build(const TFormNode& root)
    {
        form_.formClass_ = root.className;
        form_.SetName(root.name);
        Apply(form_, root);
        form_.Loaded();
        for (const TFormNode& child : root.children)
            BuildChild(child, form_);
        form_.ChildrenLoaded();
        AttachMenu();
        std::string missing;
        for (const auto& f : form_.fields_)
            if (!seen_.count(f.first))
                missing += (missing.empty() ? "" : ", ") + f.first;
        if (!missing.empty())
            throw EFormError(form_.formClass_ + ": the description lacks " + missing);
    }

private:
    void Apply(TComponent& c, const TFormNode& n)
    {
        const std::string who = n.className + (n.name.empty() ? "" : " " + n.name);
        for (const auto& p : n.props) {
            const std::string& name = p.first;
            const TValue& v = p.second;
            const std::string where = who + ", line " + std::to_string(v.line) + ": ";
            try {
                if (name.size() > 2 && name.compare(0, 2, "On") == 0 && v.kind == TValue::Ident) {
                    auto h = form_.handlers_.find(v.s);
                    if (h == form_.handlers_.end())
                        throw EFormError("no handler " + v.s + " in " + form_.formClass_);
                    if (!c.SetEvent(name, h->second))
                        throw EFormError("no event " + name);
                } else if (!c.SetProperty(name, v)) {
                    throw EFormError("no property " + name);
                }
            } catch (const EFormError& e) {
                throw EFormError(where + e.what());
            }
        }
    }

    void BuildChild(const TFormNode& n, TComponent& parent)
    {
        auto f = Factories().find(n.className);
        if (f == Factories().end())
            throw EFormError("line " + std::to_string(n.line) + ": unknown class " + n.className);
        TComponent* c = f->second(&form_);
        c->SetName(n.name);
        if (!parent.AddChild(c)) {
            delete c;
            throw EFormError("line " + std::to_string(n.line) + ": " + n.className + " cannot go inside " +
                             (parent.Name().empty() ? "this object" : parent.Name()));
        }
        Apply(*c, n);
        c->Loaded();
        for (const TFormNode& child : n.children)
            BuildChild(child, *c);
        c->ChildrenLoaded();
        if (!n.name.empty()) {
            if (!names_.insert(n.name).second)
                throw EFormError("line " + std::to_string(n.line) + ": second object named " + n.name);
            auto field = form_.fields_.find(n.name);
            if (field != form_.fields_.end()) {
                if (!field->second(c))
                    throw EFormError("line " + std::to_string(n.line) + ": " + n.name + " is a " + n.className +
                                     ", not what the form class expects");
                seen_.insert(n.name);
            }
        }
    }

    void AttachMenu()
    {
        if (form_.menuName_.empty())
            return;
        auto* menu = dynamic_cast<TMainMenu*>(form_.FindComponent(form_.menuName_));
        if (!menu)
            throw EFormError(form_.formClass_ + ": no main menu " + form_.menuName_);
        form_.menu_ = menu;
        menu->SetWindow(form_.Handle());
        // The window keeps its outer size; the client area gives way.
        SetMenu(form_.Handle(), menu->Handle());
    }

    TForm& form_;
    std::set<std::string> names_;
    std::set<std::string> seen_;
};

void VclBuildForm(TForm& form, const std::string& text)
{
    TFormBuilder(form).Build(VclParseFormText(text));
}
