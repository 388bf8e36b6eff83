#pragma once
// A random source that plays back scripted draws and records every call, so
// a test can check the order of reseeds and draws. When the script runs out
// it falls back to a fixed-seed generator, so results stay repeatable.
// onCall, when set, runs at each call after it is recorded, so a test can look
// at the state of the program at that step.

#include "randomsource.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class ScriptedRandom final : public kit::RandomSource {
public:
    // Queues draws; each must lie in [0, 1).
    void draws(std::initializer_list<kit::Single> values) { m_draws.insert(m_draws.end(), values); }
    void draw(kit::Single value) { m_draws.push_back(value); }
    void clear()
    {
        m_draws.clear();
        calls.clear();
    }
    std::size_t pending() const { return m_draws.size(); }

    kit::Single rnd() override
    {
        record(QStringLiteral("rnd"));
        if (m_draws.empty())
            return m_fallback.rnd();
        const kit::Single v = m_draws.front();
        m_draws.pop_front();
        return v;
    }
    void randomize() override { record(QStringLiteral("randomize")); }
    void randomize(kit::Integer v) override { record(QStringLiteral("randomize %1").arg(v)); }

    // "rnd", "randomize" or "randomize N", in the order they were made.
    QStringList calls;
    std::function<void(const QString&)> onCall;

private:
    void record(const QString& call)
    {
        calls << call;
        if (onCall)
            onCall(call);
    }
    std::deque<kit::Single> m_draws;
    kit::Generator m_fallback{12345};
};

// The largest draw below 1.
inline constexpr kit::Single justBelowOne = 1.0f - 1.0f / 16777216.0f;
