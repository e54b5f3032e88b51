// The window's components: their names, captions, hints, tags, places, sizes and design states.
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/event_list_model.h"
#include "ui/event_list_view.h"
#include "ui/filter_bar.h"
#include "ui/link_label.h"
#include "ui/pictures.h"
#include "ui/product_links.h"
#include "ui/tform_tarvex.h"

namespace {

// Sets the object name and an absolute geometry, and returns the same pointer with its own type so
// the caller can keep using it.
template <class W>
W* place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

// Every box is 25 pixels high. Its number is kept in the dynamic property "tag": 1 to 8 for the
// event boxes, 9 for the subtree box, and 11 to 16 for the settings.
QCheckBox* checkBox(QWidget* parent, const char* name, int tag, int left, int top, int width,
                    const QString& caption, bool ticked) {
    auto* box = place(new QCheckBox(caption, parent), name, left, top, width, 25);
    box->setProperty("tag", tag);
    box->setChecked(ticked);
    return box;
}

QLabel* label(QWidget* parent, const char* name, int left, int top, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    // Sized to its text before it is moved, so only the position is given.
    l->adjustSize();
    l->move(left, top);
    return l;
}

// Where the designed font is missing its stand-in may be wider: the label grows rather than cut the address.
void growToText(QLabel* l) {
    // Grows only: the placed size stays the minimum, and a wider or taller size hint enlarges it.
    const QSize need = l->sizeHint();
    l->resize(std::max(l->width(), need.width()), std::max(l->height(), need.height()));
}

}  // namespace

void TFormTarvex::buildComponents() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    // An 11-pixel Arial font is set on the window, and children without their own font take it.
    setFont(font);
    // -1 lets Qt choose each tooltip's display time from its text length.
    setToolTipDuration(-1);

    QWidget* client = clientArea();
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The build order differs from the layout order because buildFilterBar needs the model from
    // buildEventList and the status bar from buildStatusBar. In the column, the list alone has
    // stretch 1, so it takes all height left over.
    buildTopPanel(client);
    buildEventList(client);
    buildStatusBar(client);
    buildFilterBar(client);
    column->addWidget(spSkinPanel1);
    column->addWidget(filterBar);
    column->addWidget(RzLWMsg, 1);
    column->addWidget(AppStatusBar);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
}

void TFormTarvex::buildTopPanel(QWidget* client) {
    spSkinPanel1 = new QFrame(client);
    spSkinPanel1->setObjectName(QStringLiteral("spSkinPanel1"));
    spSkinPanel1->setFrameShape(QFrame::StyledPanel);
    // Fixed at 201 pixels high; the children below are placed at absolute coordinates, not in
    // layouts.
    spSkinPanel1->setFixedHeight(201);
    QWidget* p = spSkinPanel1;

    spSkinLabel1 = label(p, "spSkinLabel1", 5, 3, tr("监视目录:"));
    ePath = place(new QLineEdit(p), "ePath", 8, 21, 305, 20);
    ePath->setToolTip(tr("输入或粘贴要监视的目录, 或把文件夹拖到窗口上; 双击显示目录选择对话框"));
    // The folders last watched, from the arrow at the box's end.
    RecentMenu = new QMenu(ePath);
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    // Adds an arrow at the end of the path box; it stays disabled until showRecentFolders finds
    // remembered folders.
    RecentAction = ePath->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    RecentAction->setObjectName(QStringLiteral("RecentAction"));
    RecentAction->setToolTip(tr("最近监视的目录"));
    RecentAction->setEnabled(false);

    BTNSelDir = place(new QPushButton(p), "BTNSelDir", 320, 19, 41, 25);
    BTNSelDir->setIcon(buttonPicture(ButtonPicture::SelectFolder));
    BTNSelDir->setToolTip(tr("选择要监视的目录"));
    BTNHelp = place(new QPushButton(tr("帮助"), p), "BTNHelp", 391, 19, 58, 25);
    BTNHelp->setIcon(buttonPicture(ButtonPicture::Help));
    BTNHelp->setToolTip(tr("帮助"));
    BTNUpdate = place(new QPushButton(tr("升级"), p), "BTNUpdate", 471, 19, 58, 25);
    BTNUpdate->setIcon(buttonPicture(ButtonPicture::Update));
    BTNUpdate->setToolTip(tr("升级"));

    // buildPages works on this tab widget, so it must be created first.
    spSkinPageControl1 = place(new QTabWidget(p), "spSkinPageControl1", 8, 45, 569, 122);
    buildPages();

    // Placed on the panel under the tabs, ticked by default.
    ckWatchSubTree = checkBox(p, "ckWatchSubTree", 9, 5, 171, 236, tr("同时监视子目录"), true);
    bStart = place(new QPushButton(tr("开始"), p), "bStart", 416, 173, 75, 21);
    bStart->setToolTip(tr("开始监控当前设定的目录"));
    bStop = place(new QPushButton(tr("停止"), p), "bStop", 501, 172, 75, 22);
    bStop->setToolTip(tr("停止监控当前设定的目录"));
    // Disabled at start, while nothing is being watched.
    bStop->setEnabled(false);
}

void TFormTarvex::buildPages() {
    // Created without a parent; addTab reparents them to the tab widget.
    spSkinTabSheet1 = new QWidget;
    spSkinTabSheet1->setObjectName(QStringLiteral("spSkinTabSheet1"));
    spSkinTabSheet2 = new QWidget;
    spSkinTabSheet2->setObjectName(QStringLiteral("spSkinTabSheet2"));
    spSkinPageControl1->addTab(spSkinTabSheet1, tr("监视事件"));
    spSkinPageControl1->addTab(spSkinTabSheet2, tr("其他..."));
    spSkinPageControl1->setCurrentIndex(0);

    QWidget* s1 = spSkinTabSheet1;
    // Positions are relative to the page, in two columns at x 8 and x 296.
    ckMonitorFileName = checkBox(s1, "ckMonitorFileName", 1, 8, 0, 225, tr("文件的创建/改名/删除"), true);
    ckMonitorCreationDate =
        checkBox(s1, "ckMonitorCreationDate", 2, 296, 0, 233, tr("文件或目录的创建日期更改"), false);
    ckMonitorDirName = checkBox(s1, "ckMonitorDirName", 3, 8, 24, 235, tr("目录的创建/改名/删除"), false);
    ckMonitorLastWrite =
        checkBox(s1, "ckMonitorLastWrite", 4, 296, 23, 241, tr("文件或目录最后修改日期改变"), true);
    ckMonitorAttributes =
        checkBox(s1, "ckMonitorAttributes", 5, 8, 49, 249, tr("文件或目录的属性更改"), false);
    ckMonitorSecurity =
        checkBox(s1, "ckMonitorSecurity", 6, 296, 48, 264, tr("文件或目录的安全设置更改"), false);
    ckMonitorSize = checkBox(s1, "ckMonitorSize", 7, 8, 74, 137, tr("文件大小更改"), false);
    ckMonitorLastAccess =
        checkBox(s1, "ckMonitorLastAccess", 8, 296, 70, 249, tr("文件或目录的最后访问日期更改"), false);

    QWidget* s2 = spSkinTabSheet2;
    ckSetAutoSave = checkBox(s2, "ckSetAutoSave", 11, 13, 0, 132, tr("自动保存监视记录"), true);
    ckSetAutoClear = checkBox(s2, "ckSetAutoClear", 12, 13, 25, 167, tr("开始监视时，清空以前记录"), true);
    ckSetShowTray = checkBox(s2, "ckSetShowTray", 13, 13, 50, 103, tr("显示托盘图标"), true);
    ckSetRember = checkBox(s2, "ckSetRember", 14, 13, 76, 108, tr("记住最近选择"), false);
    ckSetJsonLines = checkBox(s2, "ckSetJsonLines", 15, 190, 0, 170, tr("同时写 JSON Lines 日志"), false);
    ckSetJsonLines->setToolTip(
        tr("每条记录另写一行 JSON 到 Log 目录下的 yyyyMMdd.jsonl, 供日志收集程序读取"));
    ckSetWho = checkBox(s2, "ckSetWho", 16, 190, 25, 190, tr("显示修改者 (程序和用户)"), false);
    ckSetWho->setToolTip(
        tr("在列表中显示每个变化是哪个程序、哪个用户做的 (Linux, 需要管理员密码); "
           "不写入日志文件"));

    Image1 = place(new QLabel(s2), "Image1", 416, 0, 32, 32);
    Image1->setPixmap(programPixmap32());

    Label1 = label(s2, "Label1", 393, 34, QStringLiteral("QimTarvex"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPixelSize(13);
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setForegroundRole(QPalette::ButtonText);
    // Resized again because label() sized it for the window font before the bold font was set.
    Label1->adjustSize();

    // The about block takes the tab control's font; only the links are underlined.
    QFont tabFont(QStringLiteral("Arial"));
    tabFont.setPixelSize(11);
    Label2 = label(s2, "Label2", 476, 35, QString::fromLatin1(programVersion()));
    Label2->setFont(tabFont);
    Label2->adjustSize();

    Label5 = label(s2, "Label5", 358, 55, tr("主页:"));
    Label5->setFont(tabFont);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->adjustSize();

    // One opener is shared by both links, and each forwards its URL to openUrl.
    const auto opener = [this](const QUrl& url) { return openUrl(url); };
    RzURLLabel4 =
        new LinkLabel(QString::fromLatin1(kHomePageUrl), QUrl(QString::fromLatin1(kHomePageUrl)), opener, s2);
    // The designed geometry replaces the link label's own size, then growToText widens it if the
    // text needs more room.
    place(RzURLLabel4, "RzURLLabel4", 389, 54, 147, 13);
    growToText(RzURLLabel4);

    Label6 = place(new QLabel(tr("邮箱:"), s2), "Label6", 327, 79, 59, 13);
    Label6->setFont(tabFont);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    RzURLLabel1 =
        new LinkLabel(QString::fromLatin1(kContactMail),
                      QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kContactMail)), opener, s2);
    place(RzURLLabel1, "RzURLLabel1", 389, 78, 119, 13);
    growToText(RzURLLabel1);
    // Runs only after every widget on the second page exists.
    layoutSettingsPage();
}

void TFormTarvex::buildEventList(QWidget* client) {
    listModel = new EventListModel(this);
    RzLWMsg = new EventListView(client);
    RzLWMsg->setObjectName(QStringLiteral("RzLWMsg"));
    RzLWMsg->setModel(listModel);
    RzLWMsg->setColumnWidths();
    connect(RzLWMsg->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        guarded([this, column] {
            // The model decides the new order from the clicked column, and the header shows it.
            // Showing the indicator first makes it visible from the first click.
            const Qt::SortOrder order = listModel->headerClicked(column);
            RzLWMsg->header()->setSortIndicatorShown(true);
            RzLWMsg->header()->setSortIndicator(column, order);
        });
    });

    MemoPopupMenu = new QMenu(this);
    MemoPopupMenu->setObjectName(QStringLiteral("MemoPopupMenu"));
    ClearItem = MemoPopupMenu->addAction(imageMsg(11), tr("清空(&C)"));
    ClearItem->setObjectName(QStringLiteral("ClearItem"));
    MemoPopupMenu->addSeparator()->setObjectName(QStringLiteral("N4"));
    SaveItem = MemoPopupMenu->addAction(imageMsg(6), tr("保存(&S)"));
    SaveItem->setObjectName(QStringLiteral("SaveItem"));
    MemoPopupMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
    OpenItem = MemoPopupMenu->addAction(imageMsg(7), tr("打开(&O)"));
    OpenItem->setObjectName(QStringLiteral("OpenItem"));
    // The commands on rows, above the list's own.
    QAction* first = ClearItem;
    // Each action is inserted before ClearItem, so they appear in creation order above it: Copy,
    // Open folder, Show only, Exclude name. Then N5, also inserted before ClearItem, falls between
    // them and Clear.
    const auto rowItem = [this, first](const char* name, const QString& caption) {
        auto* item = new QAction(caption, MemoPopupMenu);
        item->setObjectName(QString::fromLatin1(name));
        MemoPopupMenu->insertAction(first, item);
        return item;
    };
    CopyItem = rowItem("CopyItem", tr("复制(&Y)"));
    OpenFolderItem = rowItem("OpenFolderItem", tr("打开所在的文件夹(&F)"));
    ShowOnlyItem = rowItem("ShowOnlyItem", tr("只显示此名称(&N)"));
    ExcludeNameItem = rowItem("ExcludeNameItem", tr("不监视此名称(&X)"));
    MemoPopupMenu->insertSeparator(first)->setObjectName(QStringLiteral("N5"));
    // Right clicks raise customContextMenuRequested instead of showing a default menu.
    RzLWMsg->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TFormTarvex::buildStatusBar(QWidget* client) {
    AppStatusBar = new QStatusBar(client);
    AppStatusBar->setObjectName(QStringLiteral("AppStatusBar"));
    // The message label takes stretch 1; rowCountPanel is added later as a permanent widget at the
    // right.
    AppStatusBar->setFixedHeight(21);
    AppStatusBar->setSizeGripEnabled(false);
    spSkinStatusPanel1 = new QLabel(tr("Ctrl+Alt+M 组合键控制本程序隐藏/显示"), AppStatusBar);
    spSkinStatusPanel1->setObjectName(QStringLiteral("spSkinStatusPanel1"));
    spSkinStatusPanel1->setFrameShape(QFrame::StyledPanel);
    spSkinStatusPanel1->setFrameShadow(QFrame::Sunken);
    AppStatusBar->addWidget(spSkinStatusPanel1, 1);
}

void TFormTarvex::setFocusOrder() {
    // Each consecutive pair is chained, so these 12 widgets take 11 setTabOrder calls.
    QWidget* order[] = {BTNSelDir,
                        BTNHelp,
                        ePath,
                        spSkinPageControl1,
                        ckWatchSubTree,
                        bStart,
                        bStop,
                        BTNUpdate,
                        filterBar->filterEdit,
                        filterBar->pauseButton,
                        filterBar->excludeButton,
                        RzLWMsg};
    // i + 1 < size stops at the last pair and never reads past the end.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
    // The boxes on each tab page form their own chain, apart from the window's order.
    QWidget* page1[] = {ckMonitorFileName,   ckMonitorCreationDate, ckMonitorDirName, ckMonitorLastWrite,
                        ckMonitorAttributes, ckMonitorSecurity,     ckMonitorSize,    ckMonitorLastAccess};
    for (std::size_t i = 0; i + 1 < std::size(page1); ++i) {
        QWidget::setTabOrder(page1[i], page1[i + 1]);
    }
    QWidget* page2[] = {ckSetAutoSave, ckSetAutoClear, ckSetShowTray, ckSetRember, ckSetJsonLines, ckSetWho};
    for (std::size_t i = 0; i + 1 < std::size(page2); ++i) {
        QWidget::setTabOrder(page2[i], page2[i + 1]);
    }
}
