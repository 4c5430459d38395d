#pragma once
// T_spis1: a doubly linked list of nodes (T_spis) kept by an owner (T_spis_vlad) with a first
// and a current node. The owner owns its nodes: clearing or destroying it destroys them. The
// registry of open windows derives its entry and list classes from them. Not thread-safe.

class T_spis {
public:
    T_spis() = default;
    virtual ~T_spis() = default;
    T_spis(const T_spis&) = delete;
    T_spis& operator=(const T_spis&) = delete;

    // The node's next and previous node and the last node of its chain; nullptr for none.
    static T_spis* Next(const T_spis* node) { return node ? node->next_ : nullptr; }
    static T_spis* Prior(const T_spis* node) { return node ? node->prior_ : nullptr; }
    static T_spis* Last(T_spis* node);

private:
    friend class T_spis_vlad;
    T_spis* prior_ = nullptr;
    T_spis* next_ = nullptr;
};

class T_spis_vlad {
public:
    explicit T_spis_vlad(int owner = 0) : owner_(owner) {}
    virtual ~T_spis_vlad() { Clear(); }
    T_spis_vlad(const T_spis_vlad&) = delete;
    T_spis_vlad& operator=(const T_spis_vlad&) = delete;

    int Owner() const { return owner_; }
    // The first node becomes current and is returned (nullptr for an empty list).
    T_spis* First();
    T_spis* Current() const { return current_; }
    // Appends the node (taking it over) after the last; in an empty list it becomes first and
    // current, otherwise the current node becomes none. Nothing for nullptr or a node already
    // in a list.
    void Add(T_spis* node);
    // The node when it is in the list (by identity), else nullptr.
    T_spis* Find(const T_spis* node) const;
    // Unlinks the node (the current one for nullptr) when it is in the list, without destroying
    // it (it is the caller's again), and makes the first node current; answers the first node,
    // nullptr when nothing was removed.
    T_spis* Remove(T_spis* node = nullptr);
    // Destroys every node and empties the list.
    void Clear();
    int Count() const;

private:
    int owner_;
    T_spis* first_ = nullptr;
    T_spis* current_ = nullptr;
};
