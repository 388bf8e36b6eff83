#pragma once
// Settings of the application that every run of the game needs.

class QApplication;

namespace kit {

// Declares Italian as the program's language (the standard buttons of the
// boxes read "Sì", "No", "Annulla"), sets the program's icon, and keeps the
// application running while the only window is a box: a new game unloads
// the main window before it asks the name again.
void setUpApplication(QApplication& app);

} // namespace kit
