#pragma once
// Reading the controls, windows and lists of the client's test dump, and finding where on a
// control a click lands on it rather than on a control in front of it.

#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pellora::e2e {

// One visible control of a window, as the dump lists it.
struct DumpControl {
    QString form;
    QString name;
    int index = -1;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    int z = 0;
    bool enabled = true;
    QString text;

    bool Contains(QPointF p) const {
        return p.x() >= left && p.x() < left + width && p.y() >= top && p.y() < top + height;
    }
};

inline bool ParseRect(const QString& text, double* l, double* t, double* w, double* h) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    *l = parts[0].toDouble();
    *t = parts[1].toDouble();
    *w = parts[2].toDouble();
    *h = parts[3].toDouble();
    return true;
}

// The visible controls of `form`, in the order the window creates (and so paints) them.
inline std::vector<DumpControl> Controls(const QString& dump, const QString& form) {
    std::vector<DumpControl> out;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("control ") + form + QLatin1Char(' '))) continue;
        const int textAt = line.indexOf(QStringLiteral(" text="));
        const QStringList f =
            (textAt < 0 ? line : line.left(textAt)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 7) continue;
        DumpControl c;
        c.form = f[1];
        c.name = f[2];
        c.index = f[3].toInt();
        if (!ParseRect(f[4], &c.left, &c.top, &c.width, &c.height)) continue;
        c.z = f[5].mid(2).toInt();
        c.enabled = f[6] == QStringLiteral("enabled=1");
        if (textAt >= 0) c.text = line.mid(textAt + 6);
        out.push_back(c);
    }
    return out;
}

inline std::optional<DumpControl> Find(const std::vector<DumpControl>& all, const QString& name,
                                       int index) {
    for (const DumpControl& c : all) {
        if (c.name == name && c.index == index) return c;
    }
    return std::nullopt;
}

// A window's visibility and place: "form <name> visible=<v> <rect>".
struct DumpForm {
    bool visible = false;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

inline DumpForm Form(const QString& dump, const QString& name) {
    DumpForm form;
    const QString prefix = QStringLiteral("form ") + name + QLatin1Char(' ');
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (!line.startsWith(prefix)) continue;
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() < 4) break;
        form.visible = f[2] == QStringLiteral("visible=1");
        ParseRect(f[3], &form.left, &form.top, &form.width, &form.height);
        break;
    }
    return form;
}

// The lines of list box `name`(`index`) of window `form`.
inline QStringList ListLines(const QString& dump, const QString& form, const QString& name,
                             int index) {
    QStringList lines;
    const QString prefix = QStringLiteral("line %1 %2 %3=").arg(form, name).arg(index);
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix)) lines << line.mid(prefix.size());
    }
    return lines;
}

// Where list box `name`(`index`) of window `form` stands in its window, when it is visible.
inline std::optional<DumpControl> ListPlace(const QString& dump, const QString& form,
                                            const QString& name, int index) {
    const QString prefix = QStringLiteral("list %1 %2 %3 ").arg(form, name).arg(index);
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (!line.startsWith(prefix)) continue;
        DumpControl c;
        c.form = form;
        c.name = name;
        c.index = index;
        if (ParseRect(line.mid(prefix.size()), &c.left, &c.top, &c.width, &c.height)) return c;
    }
    return std::nullopt;
}

// A point of `c` that no control in front of it covers: with equal z the later control is in
// front, as the window paints them.
inline std::optional<QPointF> UncoveredPoint(const std::vector<DumpControl>& all,
                                             const DumpControl& c) {
    std::size_t at = 0;
    while (at < all.size() && !(all[at].name == c.name && all[at].index == c.index)) ++at;
    auto covered = [&](QPointF p) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const DumpControl& d = all[i];
            if (i == at || !d.enabled || !d.Contains(p)) continue;
            if (d.z > c.z || (d.z == c.z && i > at)) return true;
        }
        return false;
    };
    for (double fy : {0.3, 0.15, 0.5, 0.7}) {
        for (double x = c.left + 4; x < c.left + c.width - 3; x += 4) {
            const QPointF p(x + 2, c.top + c.height * fy);
            if (!covered(p)) return p;
        }
    }
    return std::nullopt;
}

}  // namespace pellora::e2e
