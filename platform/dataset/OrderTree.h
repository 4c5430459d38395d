#pragma once
// An order-statistics B+ tree of row numbers: the ordered structure behind every index,
// the insertion order and every filtered view of a dataset. Each entry carries an 8-byte
// prefix of its row's key, ordered like the key but possibly with ties; only entries with
// equal prefixes ask the row comparator, so most comparisons never touch the rows.
// Every internal node keeps, per child, that child's first entry and its entry count,
// which gives insert, erase, rank (position) and the entry at a position in O(log n).
// Leaves, and the runs described below, are chained for stepping.
//
// A tree can also stand for the entries {(k + 1) * step, k}, k = 0..count-1, without any
// node (the insertion order of a table whose rows all came in at the end): it stays so
// while entries are appended in that pattern. A run of such entries stands where an inner
// node over full leaves would, and takes its leaves only when a change reaches it: the
// first other change gives the tree a run per 4,096 entries and then nodes for the
// run it touches, so no change pays for the whole table.

#include <cstdint>
#include <functional>
#include <vector>

struct TreeEntry {
    std::uint64_t prefix;
    std::uint32_t row;
};

// The full order of two rows, used on equal prefixes. It must be a strict total order
// consistent with the prefixes (0 only for the same row).
class RowOrder {
public:
    virtual ~RowOrder() = default;
    virtual int CompareRows(std::uint32_t a, std::uint32_t b) const = 0;
};

// A search key. Entries whose prefix is below lo sort before it, those above hi after it;
// for the rest CompareRow decides (<0: the key sorts before the row, 0: it matches).
class KeyProbe {
public:
    virtual ~KeyProbe() = default;
    virtual int CompareRow(std::uint32_t row) const = 0;
    // The same for an entry in the prefix range, whose prefix may settle part of the
    // comparison without reading the row.
    virtual int CompareEntry(TreeEntry e) const { return CompareRow(e.row); }
    std::uint64_t lo = 0;
    std::uint64_t hi = ~std::uint64_t(0);
};

class OrderTree {
public:
    struct Node;
    struct Iter {
        const Node* node = nullptr;  // a leaf or a run
        std::int64_t idx = 0;
        bool Valid() const { return node != nullptr; }
    };

    explicit OrderTree(const RowOrder* order);
    ~OrderTree();
    OrderTree(const OrderTree&) = delete;
    OrderTree& operator=(const OrderTree&) = delete;

    std::uint32_t Size() const { return size_; }
    // Changes on every modification; iterators of an older version are stale.
    std::uint64_t Version() const { return version_; }

    // Tells whether an entry next to the place of a new one forbids the insert.
    class NeighbourCheck {
    public:
        virtual ~NeighbourCheck() = default;
        virtual bool Clashes(TreeEntry neighbour) const = 0;
    };

    void Insert(TreeEntry e) { InsertChecked(e, nullptr); }
    // Inserts unless check says an entry next to its place clashes with it (the tree is
    // then left as it was); answers whether it inserted.
    bool InsertChecked(TreeEntry e, const NeighbourCheck* check);
    // False when the entry is not in the tree (nothing changes then).
    bool Erase(TreeEntry e);
    void Clear();
    // Replaces the content by entries already in order.
    void Build(const std::vector<TreeEntry>& sorted);
    // The same for count entries given a leaf at a time, in order: fill writes the entries
    // from position first on, n of them, into prefixes[0..n) and rows[0..n). A fill that
    // throws leaves the tree empty.
    using LeafFill =
        std::function<void(std::uint32_t first, std::uint32_t n, std::uint64_t* prefixes, std::uint32_t* rows)>;
    void Build(std::uint32_t count, const LeafFill& fill);
    // Replaces the content by count entries of the pattern {(k + 1) * step, k}.
    void BuildPattern(std::uint32_t count, std::uint64_t step);
    // Recomputes every prefix; the order of the entries must not change by it.
    void RefreshPrefixes(const std::function<std::uint64_t(std::uint32_t)>& prefixOf);

    // Whether e is in the tree, and its position then.
    bool Find(TreeEntry e, std::uint32_t& rank) const;
    TreeEntry At(std::uint32_t k) const;
    // Position of the first entry that is not below the key, and of the first above it.
    std::uint32_t LowerBound(const KeyProbe& key) const;
    std::uint32_t UpperBound(const KeyProbe& key) const;
    // The first entry that is not below the key, with its position (invalid past the end).
    Iter LowerBoundIter(const KeyProbe& key, std::uint32_t& rank) const;

    Iter IterAt(std::uint32_t k) const;  // invalid when k >= Size()
    static TreeEntry Get(Iter it);
    static void Next(Iter& it);
    static void Prev(Iter& it);

    // Every entry in order.
    void ForEach(const std::function<void(TreeEntry)>& f) const;

private:
    struct Chained;
    struct Leaf;
    struct Run;
    struct Inner;
    struct PathStep {
        Inner* node;
        int idx;
    };
    static constexpr int kMaxDepth = 32;  // far more levels than 2^32 entries need

    int CompareEntries(std::uint64_t pa, std::uint32_t ra, std::uint64_t pb, std::uint32_t rb) const;
    static int CompareProbe(const KeyProbe& key, std::uint64_t prefix, std::uint32_t row);
    // Last child whose first entry is not above e (0 when every one is).
    int ChildFor(const Inner* in, TreeEntry e) const;
    int LeafLowerBound(const Leaf* lf, TreeEntry e) const;
    // The leaf where e belongs, with the inner nodes and children passed on the way down.
    Leaf* PathTo(TreeEntry e, PathStep (&path)[kMaxDepth], int& depth);
    // Down to the first entry for which below(prefix, row) is false; rank is its position.
    template <class Below>
    Iter Descend(const Below& below, std::uint32_t& rank) const;
    static std::uint32_t CountOf(const Node* n);
    // Asks for a node's prefixes at once: a search reads several of them, each of which
    // would otherwise wait for memory in turn.
    static void PrefetchNode(const Node* n);
    // The first of a run's entries for which below(prefix, row) is false.
    template <class Below>
    static std::uint32_t RunBound(const Run* run, const Below& below);
    static TreeEntry FirstOf(const Node* n);
    void InsertIntoInner(Inner* in, int at, Node* child, Inner*& spill);
    // Moves entries of the full leaf under parent's child i towards a near leaf under the
    // same parent that has room; false when none has.
    static bool ShareWithNeighbour(Inner* parent, int i);
    // m entries from the end of parent's child j to the front of child j + 1, and from the
    // front of child j to the end of child j - 1.
    static void MoveTail(Inner* parent, int j, int m);
    static void MoveHead(Inner* parent, int j, int m);
    void FreeNode(Node* n);
    void RefreshFirsts(Node* n);
    // Inner nodes over a row of leaves or runs, up to a single root.
    static Node* BuildUpper(std::vector<Node*> level);
    // Gives a run nodes one level down, in its place in the chain: an inner node over
    // leaves, or (a run longer than 4,096 entries, only ever the root) inner nodes over runs.
    Node* Expand(Run* run);
    // Gives every run under link its leaves.
    void ExpandAll(Node*& link);

    const RowOrder* order_;
    Node* root_ = nullptr;  // a run while the whole tree stands for its pattern
    std::uint32_t size_ = 0;
    std::uint64_t version_ = 0;
};
