/*
 * Test double for shell::FrameView that draws nothing: each request the frame makes is kept in a
 * public field for a test to read later, and head-marker moves and zoom resets are dropped. Only
 * the alert calls interact: RunAlert keeps a private stack of answers that EndAlert overwrites, so
 * a nested alert started from duringAlert gets its own answer.
 */
#pragma once

#include "machine/machine_base.h"
#include "platform/user_dialogs.h"
#include "shell/frame_view.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace shell_testing {

// Records what the frame asks of its window. Alerts run `duringAlert` as the modal loop would
// deliver messages, and end with the answer EndAlert gave (Ignore when none did).
class RecordingView : public shell::FrameView {
public:
    void ClearMachineMenu() override { menu.clear(); }
    void AddMachineMenu(machine::CMachineBase &machine) override { menu.push_back(machine.m_strSection); }
    void SetPaneText(int pane, const QString &text) override { panes[pane] = text; }
    void SetFaultColour(shell::FaultColour c) override { colour = c; }
    void CheckMachineMenu(int id, bool checked) override { checks[id] = checked; }
    void ShowSay(const QString &text) override { say = text; }
    void RepaintPreview() override { ++repaints; }
    void ShowDiagnosticIo(std::uint32_t outputs, std::uint32_t inputs) override { diagnosticIo = {outputs, inputs}; }
    void MoveHeadMarker(int, int, int, int) override {}
    void ZoomReset() override {}
    int RunAlert(const QString &caption, const QString &text) override
    {
        alerts.push_back(caption + u'|' + text);
        // Pushed before the callback runs, so an EndAlert from inside it overwrites this entry.
        m_answers.push_back(platform::IDIGNORE);
        if (duringAlert) {
            // std::exchange empties duringAlert before the call, so an alert raised inside the
            // callback does not run it again.
            auto run = std::exchange(duringAlert, nullptr);
            run();
        }
        const int answer = m_answers.back();
        m_answers.pop_back();
        return answer;
    }
    void EndAlert(int answer) override
    {
        if (!m_answers.empty())
            m_answers.back() = answer;
    }

    QStringList menu;
    std::map<int, QString> panes;
    std::map<int, bool> checks;
    shell::FaultColour colour = shell::FaultColour::Normal;
    QString say;
    int repaints = 0;
    std::pair<std::uint32_t, std::uint32_t> diagnosticIo{};
    QStringList alerts;
    std::function<void()> duringAlert;

private:
    std::vector<int> m_answers;
};

} // namespace shell_testing
