#include "ui/filter_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FilterBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 2, 5, 2);
    row->setSpacing(6);

    caption = new QLabel(tr("筛选:"), this);
    caption->setObjectName(QStringLiteral("lbFilter"));
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("eFilter"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->setPlaceholderText(tr("输入文字只显示含有它的记录(时间、类型、动作或名称)"));
    filterEdit->setToolTip(tr("不分大小写;清空即显示全部记录。保存时总是写入全部记录"));
    caption->setBuddy(filterEdit);

    pauseButton = new QPushButton(tr("暂停"), this);
    pauseButton->setObjectName(QStringLiteral("bPause"));
    pauseButton->setCheckable(true);
    pauseButton->setToolTip(tr("暂停列表的滚动;新记录照常记录和保存,继续时显示"));
    pauseButton->setFixedWidth(60);

    excludeButton = new QPushButton(tr("排除..."), this);
    excludeButton->setObjectName(QStringLiteral("bExclude"));
    excludeButton->setToolTip(tr("不监视的文件和目录"));
    excludeButton->setFixedWidth(60);

    row->addWidget(caption);
    row->addWidget(filterEdit, 1);
    row->addWidget(pauseButton);
    row->addWidget(excludeButton);
}
