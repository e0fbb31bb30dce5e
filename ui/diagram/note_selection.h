// What the diagram tools act on: the note in focus, the note added last, and the selected OUT
// vector or branch. One object, so that the toolbar, the note list and the print all see the
// same selection and a new document forgets it in one place.
#pragma once

#include <QObject>

#include <memory>
#include <optional>

struct TrackPoint;

class NoteSelection : public QObject {
    Q_OBJECT

public:
    using Num = std::optional<int>;

    explicit NoteSelection(QObject *parent = nullptr) : QObject(parent) {}

    // The note in focus (a click on its row, a note key, a new waypoint).
    Num current_note() const { return _current; }
    void set_current_note(Num n) { _set(_current, n); }
    // The note added last: the toolbar's fallback when no note is in focus. It is the note on
    // the record it was added on (`on`), which an undo may take away while its number stays.
    Num recent_note() const { return _recent; }
    void set_recent_note(Num n, std::weak_ptr<const TrackPoint> on = {})
    {
        _recent_on = std::move(on);
        _set(_recent, n);
    }
    // The record the note added last was added on, when it was said.
    std::shared_ptr<const TrackPoint> recent_record() const { return _recent_on.lock(); }
    // After an undo or a redo: the note added last is forgotten when its number now names a note
    // on another record (`record_of` gives the record of a note number, or null).
    template <class RecordOf>
    void forget_recent_moved(RecordOf record_of)
    {
        if (_recent && _recent_on.lock() && record_of(*_recent) != _recent_on.lock().get())
            set_recent_note(std::nullopt);
    }
    // The note whose OUT vector is selected (road type buttons act on it).
    Num vector_out() const { return _vector_out; }
    void set_vector_out(Num n) { _set(_vector_out, n); }
    // The note whose branch is selected (width and delete act on it).
    Num branch() const { return _branch; }
    void set_branch(Num n) { _set(_branch, n); }

    // The toolbar's note: the note in focus, else the most recently added one.
    Num toolbar_note() const { return _current ? _current : _recent; }

    // A new document: nothing is selected.
    void clear()
    {
        const bool was = _current || _recent || _vector_out || _branch;
        _current.reset(), _recent.reset(), _vector_out.reset(), _branch.reset();
        if (was)
            emit changed();
    }
    // Notes past `count` no longer exist (an undo took them away).
    void forget_beyond(int count)
    {
        for (Num *n : {&_current, &_recent, &_vector_out, &_branch})
            if (*n && **n > count)
                _set(*n, std::nullopt);
    }

signals:
    void changed();

private:
    void _set(Num &slot, Num n)
    {
        if (slot == n)
            return;
        slot = n;
        emit changed();
    }

    Num _current, _recent, _vector_out, _branch;
    std::weak_ptr<const TrackPoint> _recent_on;
};
