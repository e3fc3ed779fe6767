#pragma once
// A plain-text picture of the window model and the connection, written to a file named by
// the environment (PELLORA_TEST_DUMP) so end-to-end tests can see what a user would see
// without reading pixels. Written only when it changes, atomically (temp file + rename).
//
// Besides the connection it lists every visible control of the windows, one line each:
//   control <form> <name> <index> <left>,<top>,<width>,<height> z=<z> enabled=<0|1> [text=...]
// (index -1 for a control outside an array), each window as
//   form <name> visible=<0|1> <left>,<top>,<width>,<height>
// each of its visible list boxes as
//   list <form> <name> <index> <left>,<top>,<width>,<height>
//   selected <form> <name> <index>=<row>      (-1: none)
// and the lines of its list boxes as
//   line <form> <name> <index>=<text>
// Positions are the model's own: surface coordinates within the table surface or window.

#include <QString>

#include <string>
#include <vector>

namespace pellora {

class Client;

namespace ui::qt {

class ModelDump {
  public:
    explicit ModelDump(QString path) : m_path(std::move(path)) {}
    // `extra` lines (sent packet counts, message boxes) come after the model's lines.
    void Write(Client& c, const std::vector<std::string>& extra);

  private:
    QString m_path;
    std::string m_last;
    // Every first line the message lists have shown, in order: a line replaced between two
    // reads of the file is still seen.
    std::vector<std::string> m_history[2];
};

}  // namespace ui::qt
}  // namespace pellora
