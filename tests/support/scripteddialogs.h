#pragma once
// Message and input boxes answered from a script. Each box is recorded with
// its prompt, title and flags; the answer is the next one queued, or a
// default (OK, No, empty text) when the script has none left. An answer may
// also be a function, run while the box is "open".

#include "dialogs.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <variant>

struct Box {
    enum Kind { Message, Input } kind;
    QString prompt;
    QString title;
    int buttons = 0;
};

class ScriptedDialogs final : public kit::Dialogs {
public:
    using Answer = std::variant<int, QString, std::function<int()>, std::function<QString()>>;

    void answer(int result) { m_answers.emplace_back(result); }
    void answer(const QString& text) { m_answers.emplace_back(text); }
    // Runs while the message box is open; its value is the box's result.
    void whileOpen(std::function<int()> during) { m_answers.emplace_back(std::move(during)); }
    void whileInputOpen(std::function<QString()> during) { m_answers.emplace_back(std::move(during)); }

    int msgBox(const QString& prompt, int buttons, const QString& title) override
    {
        boxes.append({Box::Message, prompt, title, buttons});
        if (m_answers.empty())
            return (buttons & 7) == kit::mbYesNo ? kit::mbResultNo : kit::mbResultOk;
        Answer a = std::move(m_answers.front());
        m_answers.pop_front();
        if (auto* r = std::get_if<int>(&a))
            return *r;
        if (auto* f = std::get_if<std::function<int()>>(&a))
            return (*f)();
        return kit::mbResultOk;
    }

    QString inputBox(const QString& prompt, const QString& title) override
    {
        boxes.append({Box::Input, prompt, title, 0});
        if (m_answers.empty())
            return {};
        Answer a = std::move(m_answers.front());
        m_answers.pop_front();
        if (auto* t = std::get_if<QString>(&a))
            return *t;
        if (auto* f = std::get_if<std::function<QString()>>(&a))
            return (*f)();
        return {};
    }

    QStringList prompts() const
    {
        QStringList out;
        for (const Box& b : boxes)
            out << b.prompt;
        return out;
    }

    QList<Box> boxes;

private:
    std::deque<Answer> m_answers;
};
