// A tab of the property sheet whose page is not part of this window yet: it
// shows only the page's title, so the tab set of a model is visible without
// pretending to offer the page's functions.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderPage(QWidget* parent = nullptr) : QWidget(parent), title_(new QLabel(this)) {
    title_->setAlignment(Qt::AlignCenter);
    title_->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
  }
  void setTitle(const QString& title) { title_->setText(title); }
  QString title() const { return title_->text(); }

 private:
  QLabel* title_;
};
