#pragma once
// The main window of the game as designed: the form Tavola with its 32
// controls and its menus, built from the design table at every load. The
// events that have a handler are the virtual functions below; the board and
// the game flow fill them in.

#include "commandbutton.h"
#include "form.h"
#include "label.h"
#include "menuitem.h"
#include "textbox.h"
#include "timer.h"

namespace kit {

class TavolaForm : public Form {
public:
    explicit TavolaForm(Platform& platform);

    // The design the window is built from.
    static const FormDesign& tavolaDesign();

    // Command buttons: the six targets, the exit and start buttons, Inizio.
    CommandButton disparicmd2{*this, "disparicmd2"};
    CommandButton disparicmd1{*this, "disparicmd1"};
    CommandButton paricmd2{*this, "paricmd2"};
    CommandButton paricmd1{*this, "paricmd1"};
    CommandButton cmdExit{*this, "cmdExit"};
    CommandButton cmdNext{*this, "cmdNext"};
    CommandButton Inizio{*this, "Inizio"};
    CommandButton paricmd{*this, "paricmd"};
    CommandButton disparicmd{*this, "disparicmd"};
    Timer Timer2{*this, "Timer2"};
    Timer Timer1{*this, "Timer1"};
    TextBox txtAnswer{*this, "txtAnswer"};
    Label Label6{*this, "Label6"};
    Label lblMessage{*this, "lblMessage"};
    Label lblScore{*this, "lblScore"};
    Label Punteggio{*this, "Punteggio"};
    Label lblpunti{*this, "lblpunti"};
    Label Label13{*this, "Label13"};
    Label lblnome{*this, "lblnome"};
    Label Label12{*this, "Label12"};
    Label lblnome1{*this, "lblnome1"};
    Label Label14{*this, "Label14"};
    Label Label5{*this, "Label5"};
    Label lblconto{*this, "lblconto"};
    Label Label11{*this, "Label11"};
    Label Label3{*this, "Label3"};
    Label Label1{*this, "Label1"};
    Label lblScore2{*this, "lblScore2"};
    Label lblScore1{*this, "lblScore1"};
    Label lblTime{*this, "lblTime"};
    Label Label4{*this, "Label4"};
    Label Label2{*this, "Label2"};

    // Menu bar entries and items.
    MenuItem INFOMAZIONI{*this, "INFOMAZIONI"};
    MenuItem ca{*this, "ca"};
    MenuItem copy{*this, "copy"};
    MenuItem via{*this, "via"};
    MenuItem Next{*this, "Next"};
    MenuItem hf{*this, "hf"};
    MenuItem Ciao{*this, "Ciao"};
    MenuItem ok{*this, "ok"};
    MenuItem d{*this, "d"};
    MenuItem h{*this, "h"};

protected:
    virtual void paricmd_Click() {}
    virtual void paricmd1_Click() {}
    virtual void paricmd2_Click() {}
    virtual void disparicmd_Click() {}
    virtual void disparicmd1_Click() {}
    virtual void disparicmd2_Click() {}
    virtual void cmdNext_Click() {}
    virtual void cmdExit_Click() {}
    virtual void Next_Click() {}
    virtual void Timer1_Timer() {}
    virtual void Timer2_Timer() {}
};

} // namespace kit
