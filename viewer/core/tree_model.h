// The tree Tree1 of the viewer: project, nets, devices, variables. A snapshot of the
// structure model's tables taken after each structure pass, so the tree can be drawn while
// the next pass rebuilds the tables. Every node knows the table entry it shows, so a click
// finds its entry without searching.
#pragma once
#include "viewer/core/name_import.h"

#include <QAbstractItemModel>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class StructureModel;

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // What a node shows: its kind and its index in NetTable, DeviceTable or VariableTable
    // (-1 for the project).
    struct NodeRef {
        TreeNodeKind kind = TreeNodeKind::Project;
        int index = -1;
    };

    explicit TreeModel(QObject *parent = nullptr);

    // Takes the tables and names of the model (the root's name is RootName).
    void rebuild(const StructureModel &model);
    // An empty tree (no root).
    void clear();

    bool hasRoot() const { return !m_nodes.empty(); }
    QModelIndex rootIndex() const;
    NodeRef nodeOf(const QModelIndex &index) const;
    QModelIndex netIndex(int net) const;
    QModelIndex deviceIndex(int device) const;
    QModelIndex variableIndex(int variable) const;
    // The node's text (its name in the tree) and a new one.
    QString text(const QModelIndex &index) const;
    void setText(const QModelIndex &index, const QString &text);
    int nodeCount() const { return static_cast<int>(m_nodes.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        NodeRef ref;
        int parent = -1;     // node id, -1 for the root
        int row = 0;         // row under its parent
        QString text;
        std::vector<int> children;   // node ids
    };
    QModelIndex indexOfNode(int id) const;
    int idOf(const QModelIndex &index) const;

    std::vector<Node> m_nodes;   // id 0 is the root
    std::vector<int> m_netNodes;
    std::vector<int> m_deviceNodes;
    std::vector<int> m_variableNodes;
};

} // namespace viewer_core
