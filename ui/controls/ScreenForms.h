#pragma once
// The program's open forms in the order they were created, as the window walks and the
// look-ups by instance name see them. A form registers when it is made and leaves the list by
// itself when it is destroyed. User-interface thread only.

#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

// The property that holds a form's instance name ("NORMAL" by default, set by the base window).
constexpr const char* kInstanceNameProperty = "InstanceName";

// Appends the form (once) to the list.
void RegisterScreenForm(QWidget* form);
// The live registered forms in creation order; one destroyed while the caller walks them
// turns null.
std::vector<QPointer<QWidget>> ScreenForms();

// The form is alive, its window exists and it is shown (a minimised form is shown).
bool FormIsShown(const QWidget* form);

// The first registered form, in creation order, of the class or one derived from it whose
// instance name equals name exactly; nullptr when none or for no class.
QWidget* FindTCForm(const QMetaObject* formClass, const std::string& name);
